#include "codec/fragmentbody.hpp"

#include <algorithm>
#include <cstring>

#include "codec/mime.hpp"

namespace vorn::codec {

// An empty line is held until a line after it shows it is not the fragment's last: that one
// goes with what ends the fragment (a mailbox's empty line before its "From ", the one before
// the next message's header, the line end that belongs to a boundary).
bool fragmentbody::write(outbuffer& out) {
  const size_t n = text_.line.size();
  const bool empty = text_.length == 0;
  if (room(out) < (blank_ ? 1 : 0) + (empty ? 0 : n + 1)) return false;
  if (blank_) out.data[out.pos++] = '\n';
  blank_ = empty;
  if (!empty) {
    std::memcpy(out.data + out.pos, text_.line.data(), n);
    out.data[out.pos + n] = '\n';
    out.pos += n + 1;
  }
  ++e_.bodylines;
  text_.clearline();
  pending_ = false;
  return true;
}

step fragmentbody::take(outbuffer& out) {
  if (!pending_) {
    ++text_.lineno;
    if (text_.length > text_.line.size()) return e_.end(status::baddata, text_.lineno);
    switch (end_.fragmentline(text_)) {
      case bodyend::fragmentcut::none: break;
      case bodyend::fragmentcut::here:
        text_.ahead = text_.line + "\n";
        text_.clearline();
        return end_.fragmentends(text_, e_, text_.lineno);
      case bodyend::fragmentcut::ifmessage:
        looking_ = true;
        message_ = mime::messagefield(text_.line);
        candidate_ = text_.lineno;
        text_.ahead = text_.line + "\n";
        text_.clearline();
        text_.looknextline();
        return step::go;
    }
    pending_ = true;
  }
  return write(out) ? step::go : step::stop;
}

std::uint64_t fragmentbody::uncounted() const {
  // The block's first line was counted; the lines looked at after it were not.
  if (!looking_) return 0;
  return static_cast<std::uint64_t>(std::count(text_.ahead.begin(), text_.ahead.end(), '\n')) - 1;
}

step fragmentbody::look(slice& s) {
  if (inputended_) return decide(false);
  for (;;) {
    if (!text_.lookon(s, fragmentlinekeep)) return step::stop;
    const std::string_view l = text_.lookedline();
    const bool whole = text_.ahead.back() == '\n';
    if (whole && l.empty()) return decide(message_);
    if (!whole || !mime::fieldline(l) || text_.ahead.size() > mime::fragmentheaderkeep)
      return decide(false);
    message_ = message_ || mime::messagefield(l);
    text_.looknextline();
  }
}

// The lines looked at go back to be read again: by the search after the fragment when they
// start another message, else as the fragment's text (the empty line before them is read, so
// the first of them is no longer taken for a header after one).
step fragmentbody::decide(bool message) {
  looking_ = inputended_ = false;
  if (message) return end_.fragmentends(text_, e_, candidate_);
  text_.lineno = candidate_ - 1;
  return step::replay;
}

step fragmentbody::read(slice& s, outbuffer& out) {
  // Before the caller gives room no line is read, so the entry begins at its header block's
  // end.
  if (room(out) == 0) return step::stop;
  for (;;) {
    if (looking_) {
      const step r = look(s);
      if (r != step::go) return r;
      continue;
    }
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
  // A header block the input ends in is the fragment's text, unless what cut the text off
  // was a field of that block.
  if (looking_) return decide(headerfollows_);
  if (pending_ || text_.length > 0) {
    const step r = take(out);
    if (r != step::go || e_.ended()) return r;
  }
  return e_.end(end_.cut(), text_.lineno);
}

}  // namespace vorn::codec
