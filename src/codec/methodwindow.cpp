// The decoder's detection window: the body's first lines, held back while they cannot tell.
#include "codec/methodwindow.hpp"

#include <algorithm>
#include <string>

namespace vorn::codec {

bool methodwindow::take(slice& s, textsource& text, std::string_view prefix) {
  std::string& window = text.ahead;
  const size_t want = std::min(s.left(), detection::holdlimit - window.size());
  const size_t clean = s.upto(want);
  appendtextmode(window, s.at(), clean);
  s.pos += clean;
  if (clean < want) text.endatctrlz(), s.pos = s.n;
  while (!detect_.decided()) {
    const size_t nl = window.find('\n', scanned_);
    if (nl == std::string::npos) break;
    std::string_view l = std::string_view(window).substr(scanned_, nl - scanned_);
    if (!prefix.empty() && l.starts_with(prefix)) l.remove_prefix(prefix.size());
    detect_.take(l);
    scanned_ = nl + 1;
  }
  // Held as long as the lines cannot tell, up to the limit.
  return detect_.decided() || window.size() >= detection::holdlimit;
}

}  // namespace vorn::codec
