// Arbitrary bytes as an encoded file, through the analysis path.
#include <cstdlib>

#include "fuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  using codec::status;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  platform::infile in(file, fuzzing::chunkfor(file));
  platform::textin text(in, 1024);
  codec::beginline begin;
  if (!codec::findbeginline(text, begin, codec::form::either)) return 0;
  const codec::analysis a = codec::analyze(text, begin.which);
  if (begin.which == codec::form::base64) {
    if (a.found != codec::method::base64 || (a.code != status::done && a.code != status::noend))
      std::abort();
  } else if (a.code == status::done) {
    if (a.found != codec::method::normaluu && a.found != codec::method::xx) std::abort();
    (void)codec::checkendline(text);
  } else if (a.code == status::toosmall) {
    if (a.found != codec::method::none || a.lines != 1) std::abort();
  } else if (a.code != status::brokeoff) {
    std::abort();
  }
  return 0;
}
