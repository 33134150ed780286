// Arbitrary bytes as an encoded file, through the decode path of each method on every
// full-line path the processor has: all must agree, however the input arrives.
#include <cstdlib>

#include "fuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  for (codec::method m : fuzzing::methods) {
    std::string first;
    int firstcode = -1;
    for (codec::path p : codec::supportedpaths()) {
      codec::usepath(p);
      std::string whole, chunked;
      const int a = fuzzing::decodeinmemory(file, m, whole, SIZE_MAX);
      const int b = fuzzing::decodeinmemory(file, m, chunked, fuzzing::chunkfor(file));
      if (a != b || whole != chunked) std::abort();
      if (a != 0 && a != 3 && a != 4 && a != 7) std::abort();
      if (firstcode == -1) first = whole, firstcode = a;
      if (a != firstcode || whole != first) std::abort();
    }
  }
  codec::usepath(codec::supportedpaths().front());
  return 0;
}
