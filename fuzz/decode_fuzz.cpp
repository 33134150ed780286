// Arbitrary bytes as an encoded file, through the decode path of each method on every
// instruction set the processor has: all must agree, however the input arrives.
#include <cstdlib>

#include "fuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  using codec::status;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  for (codec::method m : fuzzing::decodemethods) {
    std::string first;
    bool seen = false;
    status firstcode = status::done;
    for (codec::isa set : codec::supportedisas()) {
      std::string whole, chunked;
      const status a = fuzzing::decodeinmemory(file, m, whole, SIZE_MAX, set);
      const status b = fuzzing::decodeinmemory(file, m, chunked, fuzzing::chunkfor(file), set);
      if (a != b || whole != chunked) std::abort();
      if (a != status::done && a != status::nobegin && a != status::noend && a != status::brokeoff)
        std::abort();
      if (!seen) first = whole, firstcode = a, seen = true;
      if (a != firstcode || whole != first) std::abort();
    }
  }
  return 0;
}
