// Arbitrary bytes as an encoded file, through the decode path of each method on every
// instruction set the processor has: all must agree, however the input arrives, and with the
// same file in text mode already (no carriage return, nothing from the first Ctrl-Z on).
#include <algorithm>
#include <cstdlib>

#include "fuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  using codec::status;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string textmode(file.substr(0, file.find('\x1A')));
  std::erase(textmode, '\r');
  for (codec::method m : fuzzing::decodemethods) {
    std::string first;
    bool seen = false;
    status firstcode = status::done;
    for (codec::isa set : codec::supportedisas()) {
      std::string whole, chunked;
      const status a = fuzzing::decodeinmemory(file, m, whole, SIZE_MAX, set);
      const status b = fuzzing::decodeinmemory(file, m, chunked, fuzzing::chunkfor(file), set);
      if (a != b || whole != chunked) std::abort();
      std::string cleaned;
      if (fuzzing::decodeinmemory(textmode, m, cleaned, SIZE_MAX, set) != a || cleaned != whole)
        std::abort();
      if (a != status::done && a != status::nobegin && a != status::noend && a != status::brokeoff)
        std::abort();
      if (!seen) first = whole, firstcode = a, seen = true;
      if (a != firstcode || whole != first) std::abort();
    }
  }
  return 0;
}
