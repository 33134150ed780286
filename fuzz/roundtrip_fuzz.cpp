// Arbitrary bytes encoded under each method and decoded back, under that method and under the
// method the decoder finds itself, must come out unchanged; every instruction set must write
// the same text.
#include <cstdlib>

#include "fuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (codec::method m : fuzzing::methods) {
    std::string first;
    for (codec::isa set : codec::supportedisas()) {
      const std::string file = fuzzing::encodeinmemory(bytes, m, set);
      if (first.empty()) first = file;
      if (file != first) std::abort();
      std::string back;
      if (fuzzing::decodeinmemory(file, m, back, fuzzing::chunkfor(bytes), set) !=
          codec::status::done)
        std::abort();
      if (back != bytes) std::abort();
      // The decoder finds the method of whatever the encoder wrote.
      std::string found;
      if (fuzzing::decodeinmemory(file, codec::method::none, found, SIZE_MAX, set) !=
              codec::status::done ||
          found != bytes)
        std::abort();
    }
  }
  return 0;
}
