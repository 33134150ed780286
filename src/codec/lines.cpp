#include "codec/lines.hpp"

namespace vorn::codec {

lineclass classify(std::string_view line, std::uint64_t length, method m) {
  lineclass c;
  if (length == 0) {
    c.kind = linekind::empty;
    return c;
  }
  // "END" may also be a body line of 37 bytes that lost its trailing spaces: the body tells
  // which by what follows it.
  if (length == 3 && isendline(line.substr(0, 3), true)) {
    c.kind = linekind::bareend;
    return c;
  }
  if (!inalphabet(line[0], m)) return c;
  c.count = untranslate(line[0], m);
  if (c.count == 0) {
    if (length <= 2) c.kind = linekind::zero;
    return c;
  }
  const size_t needed = neededfor(c.count);
  // Only normal UU writes blanks to lose, and only on lines of the counts encoders write.
  const bool stripped = m == method::normaluu && length < needed && c.count <= linebytes;
  if (length != needed && length != needed + 1 && !stripped) return c;
  c.exact = length >= needed;
  // Mail strips trailing spaces, so a stripped line never ends in one.
  if (!c.exact && line.size() >= length && line[static_cast<size_t>(length) - 1] == ' ') return c;
  const size_t look = static_cast<size_t>(length < needed ? length : needed);
  for (size_t i = 1; i < look && i < line.size(); ++i) {
    if (inalphabet(line[i], m)) continue;
    // A stripped short line is only a body line when everything on it could be.
    if (!c.exact) return c;
    c.kind = linekind::badchar;
    c.badat = i;
    return c;
  }
  c.kind = linekind::data;
  return c;
}

}  // namespace vorn::codec
