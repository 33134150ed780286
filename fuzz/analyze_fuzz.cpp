// Arbitrary bytes as an encoded file, through the analysis path.
#include <cstdlib>

#include "fuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  platform::infile in(file, fuzzing::chunkfor(file));
  platform::textin text(in, 1024);
  try {
    (void)driver::findbeginline(text);
    const codec::method m = codec::analyze(text);
    if (m != codec::method::normaluu && m != codec::method::xx) std::abort();
    driver::checkendline(text);
  } catch (const platform::processexit& e) {
    if (e.code != 3 && e.code != 4 && e.code != 7) std::abort();
  }
  return 0;
}
