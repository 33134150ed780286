#include "codec/fragmentbody.hpp"

#include <cstring>

namespace vorn::codec {

bool fragmentbody::write(outbuffer& out) {
  const size_t n = text_.line.size();
  if (room(out) < n + 1) return false;
  std::memcpy(out.data + out.pos, text_.line.data(), n);
  out.data[out.pos + n] = '\n';
  out.pos += n + 1;
  ++e_.bodylines;
  text_.clearline();
  pending_ = false;
  return true;
}

step fragmentbody::take(outbuffer& out) {
  if (!pending_) {
    ++text_.lineno;
    if (text_.length > text_.line.size()) return e_.end(status::baddata, text_.lineno);
    const step r = end_.fragmentline(text_, e_);
    if (r != step::go) return r;
    pending_ = true;
  }
  return write(out) ? step::go : step::stop;
}

step fragmentbody::read(slice& s, outbuffer& out) {
  // Before the caller gives room no line is read, so the entry begins at its header block's
  // end.
  if (room(out) == 0) return step::stop;
  for (;;) {
    if (pending_) {
      if (!write(out)) return step::stop;
      continue;
    }
    if (!text_.gather(s, fragmentlinekeep)) return step::stop;
    const step r = take(out);
    if (r != step::go || e_.ended()) return r;
  }
}

step fragmentbody::atendofinput(outbuffer& out) {
  if (pending_ || text_.length > 0) {
    const step r = take(out);
    if (r != step::go || e_.ended()) return r;
  }
  return e_.end(end_.cut(), text_.lineno);
}

}  // namespace vorn::codec
