// The decoder's text: DOS text mode over slices, lines gathered with a keep limit, and the held
// text that look-ahead puts back in front of the input.
#include "codec/textsource.hpp"

#include <utility>

#include "codec/quoting.hpp"

namespace vorn::codec {

void appendtextmode(std::string& to, const char* from, size_t n) {
  to.reserve(to.size() + n);
  for (size_t i = 0; i < n;) {
    const void* cr = std::memchr(from + i, carriagereturn, n - i);
    const size_t stretch =
        cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - from) - i : n - i;
    to.append(from + i, stretch);
    i += stretch + (cr != nullptr ? 1 : 0);
  }
}

bool textsource::unquote(std::string_view prefix) {
  if (prefix.empty()) return true;
  if (line.starts_with(prefix)) {
    line.erase(0, prefix.size());
    length -= prefix.size();
    return true;
  }
  const std::string_view mark = emptyquotedline(prefix);
  if (length == mark.size() && line == mark) clearline();
  return length == 0;
}

bool textsource::lookon(slice& s, size_t limit) {
  // The line looked at is short: the Ctrl-Z search goes a block at a time, not over the whole
  // slice (a body's first line is looked at, and the slice may be the whole body).
  constexpr size_t lookblock = 4096;
  const char* from = s.at();
  const size_t left = s.left();
  size_t i = 0, clean = 0;
  bool ended = false, atctrlz = false;
  while (aheadraw < limit && !ended) {
    if (i == clean) {
      if (atctrlz || clean == left) break;
      const size_t want = std::min(left, clean + lookblock);
      clean = s.upto(want);
      atctrlz = clean < want;
      if (i == clean) break;
    }
    const char c = from[i++];
    if (c == carriagereturn) continue;
    ahead.push_back(c);
    ended = c == '\n';
    if (!ended) ++aheadraw;
  }
  s.pos += i;
  if (ended || aheadraw >= limit) return true;
  if (atctrlz) {
    endatctrlz();
    s.pos = s.n;
  }
  return false;
}

std::string_view textsource::lookedline() const {
  std::string_view l = std::string_view(ahead).substr(aheadline);
  if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
  return l;
}

step textsource::stage(slice& s) {
  constexpr size_t stagebytes = 64 * 1024;
  const size_t clean = s.upto(std::min(s.left(), stagebytes));
  const char* const from = s.at();
  const void* last = ::memrchr(from, '\n', clean);
  if (last == nullptr) return step::go;
  const size_t take = static_cast<size_t>(static_cast<const char*>(last) - from) + 1;
  ahead.clear();
  appendtextmode(ahead, from, take);
  s.pos += take;
  return step::replay;
}

void textsource::replay() {
  std::string rest = held.substr(heldpos);
  held = std::move(ahead);
  held += rest;
  heldpos = 0;
  ahead.clear();
}

}  // namespace vorn::codec
