// Arbitrary bytes as an encoded file, through the decode path of each method.
#include <cstdlib>

#include "fuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  for (codec::method m : fuzzing::methods) {
    std::string whole, chunked;
    const int a = fuzzing::decodeinmemory(file, m, whole, SIZE_MAX);
    const int b = fuzzing::decodeinmemory(file, m, chunked, fuzzing::chunkfor(file));
    // How the input arrives must not change the result.
    if (a != b || whole != chunked) std::abort();
    if (a != 0 && a != 3 && a != 4 && a != 7) std::abort();
  }
  return 0;
}
