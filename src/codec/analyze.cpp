#include "codec/base64.hpp"
#include "codec/codec.hpp"

namespace vorn::codec {

analysis analyze(platform::textin& in, form which) {
  if (which == form::base64) return analyzebase64(in);
  platform::textline line;
  analysis a;
  for (;;) {
    if (!in.readline(line, 1)) {
      a.code = status::brokeoff;
      return a;
    }
    ++a.lines;
    const char first = firstchar(line);
    if (a.found == method::none) {
      // Only the count character of a full first line tells the method.
      if (first == 'M') {
        a.found = method::normaluu;
      } else if (first == 'h') {
        a.found = method::xx;
      } else {
        a.code = status::toosmall;
        return a;
      }
    }
    if (countof(line, a.found) == 0) return a;
  }
}

}  // namespace vorn::codec
