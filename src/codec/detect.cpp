#include "codec/codec.hpp"
#include "platform/console.hpp"

namespace vorn::codec {

method analyze(platform::textin& in) {
  platform::textline line;
  method m = method::none;
  for (;;) {
    if (!in.readline(line, 1)) {
      platform::say("An empty line was encountered.\n");
      platform::exitprocess(7);
    }
    const char first = firstchar(line);
    if (m == method::none) {
      // Only the count character of a full first line tells the method.
      if (first == 'M') {
        m = method::normaluu;
        platform::say("UUENCODING Detected.  (Use: -du to decode)\n");
      } else if (first == 'h') {
        m = method::xx;
        platform::say("XXENCODING Detected.  (Use: -dx to decode)\n");
      } else {
        platform::say("File too small to determine encoding type.\n");
        platform::exitprocess(7);
      }
    }
    if (untranslate(first, m) == 0) return m;
  }
}

}  // namespace vorn::codec
