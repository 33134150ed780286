// The base64 body: the kernels take whole full lines from the caller's slice; the scan takes
// the rest a block at a time, whole groups four characters at once within a line that cannot
// be the end line.
#include "codec/base64body.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/core.hpp"
#include "codec/mime.hpp"

namespace vorn::codec {

void base64body::reset() {
  group_ = {};
  watch_ = {};
  atstart_ = true;
  prefixat_ = 0;
  firstlength_ = linelength_ = 0;
  shortline_ = false;
  shortat_ = 0;
}

step base64body::read(slice& s, outbuffer& out) {
  if (!analyze_) return decode(s, out);
  return end_.inpart() ? end_.analyzepart(s, text_, e_) : analyze(s);
}

// Every way out of a base64 body writes what its group holds; a body ended by its end line
// must not end in a group of one character.
inline step base64body::ended(outbuffer& out, status code) {
  code = end_.wholeifpadded(code, group_.padded(), e_);
  if (code == status::done && group_.dangling()) code = status::baddata;
  // Both forms end with whole groups: without its padding the last one was cut.
  if (code == status::done && group_.unpadded()) {
    code = status::baddata;
    e_.badchar = base64unpadded;
  }
  char* dst = out.data + out.pos;
  group_.flush(dst);
  out.pos = static_cast<size_t>(dst - out.data);
  // A short line before the last is the one named.
  const bool cut = code == status::baddata && e_.badchar == base64shortline;
  return e_.end(code, cut ? shortat_ : text_.lineno);
}

// Full lines straight from the slice, as many as the output has room for; how many.
inline size_t base64body::fulllines(slice& s, outbuffer& out) {
  // The kernels leave every line with a carriage return or a Ctrl-Z (outside the alphabet) to
  // the scan, so they may take the bytes before text mode.
  const size_t most = std::min((s.left() - kernelreadslack) / base64linelength,
                               (room(out) - kernelwriteslack) / base64linebytes);
  const size_t lines = k_.decodebase64lines(reinterpret_cast<const unsigned char*>(s.at()), most,
                                            out.data + out.pos);
  s.pos += lines * base64linelength;
  out.pos += lines * base64linebytes;
  text_.lineno += lines, e_.bodylines += lines;
  if (lines > 0) end_.fulllines();
  if (lines > 0 && !end_.inpart()) {
    if (shortline_ || (firstlength_ != 0 && firstlength_ < base64linelength - 1)) {
      // A full line after a short one, or longer than the first: read as the scan reads it,
      // the body broken at its end.
      const size_t after = lines - 1;
      s.pos -= after * base64linelength;
      out.pos -= after * base64linebytes;
      text_.lineno -= lines, e_.bodylines -= lines;
      if (!shortline_) shortat_ = text_.lineno + 1;
      e_.badchar = base64shortline;
      return 0;
    }
    if (firstlength_ == 0) firstlength_ = base64linelength - 1;
  }
  return lines;
}

// Full lines go to the kernels at a line's start, outside a group, while nothing in the body's
// line lengths can tell against them (a first line of another length, one shorter line
// already): so the lengths are judged alike however the slices fall.
inline bool base64body::fullready(const slice& s, const outbuffer& out) const {
  const bool lengthsfit =
      end_.inpart() || (!shortline_ && (firstlength_ == 0 || firstlength_ == base64linelength - 1));
  return !analyze_ && room(out) >= decoder::minroom && !end_.peeking() && atstart_ &&
         e_.prefix.empty() && group_.atgroup() && lengthsfit &&
         s.left() >= base64linelength + kernelreadslack;
}

void base64body::fulllinesonly(slice& s, outbuffer& out) {
  while (!e_.ended() && fullready(s, out)) {
    if (fulllines(s, out) > 0) continue;
    if (e_.badchar == base64shortline) ++text_.lineno, ended(out, status::baddata);
    return;
  }
}

step base64body::decode(slice& s, outbuffer& out) {
  for (;;) {
    const size_t space = room(out);
    if (space < decoder::minroom) return step::stop;
    if (end_.peeking()) {
      if (!text_.lookon(s, mime::separatorkeep)) return step::stop;
      return peekdecided(out);
    }
    if (fullready(s, out)) {
      if (fulllines(s, out) > 0) continue;
      if (e_.badchar == base64shortline) return ++text_.lineno, ended(out, status::baddata);
      if (textsource::carriagereturnahead(s, base64linelength + 1) &&
          text_.stage(s) == step::replay)
        return step::replay;
    }
    // Characters taken per scan: the bytes they decode fit the room, and the Ctrl-Z search
    // runs only a block ahead, since the scan gives full lines back to the kernels, which
    // need none (one search over the whole slice was a fifth of a decode's time).
    constexpr size_t scanblock = 4096;
    const size_t want = std::min({s.left(), (space - 8) / 3 * 4, scanblock});
    if (want == 0) return step::stop;
    const size_t clean = s.upto(want);
    const char* const v = s.at();
    const char* p = v;
    char* const base = out.data + out.pos;
    char* dst = base;
    const scanned r = scan(p, v + clean, dst);
    s.pos += static_cast<size_t>(p - v);
    out.pos += static_cast<size_t>(dst - base);
    if (r == scanned::ended) return ended(out, status::done);
    if (r == scanned::bad) {
      ++text_.lineno;  // the line it stands on
      return ended(out, status::baddata);
    }
    if (clean < want && p == v + clean) {
      text_.endatctrlz();
      s.pos = s.n;
      return step::stop;
    }
  }
}

// Reads from p up to stop (no Ctrl-Z among them), writing to dst: more at stop or where a full
// line may start, peek at a line the terminator must look at whole first.
inline base64body::scanned base64body::scan(const char*& p, const char* const stop, char*& dst) {
  const auto& t = base64decode.shifted;
  while (p < stop) {
    if (end_.inpart() && atstart_) {
      // The line's first character in text mode decides.
      if (*p == carriagereturn) {
        ++p;
        continue;
      }
      if (end_.peekat(*p)) {
        text_.lookfresh();
        return scanned::peek;
      }
      atstart_ = false;
    }
    // Within a line that cannot be the end line, whole groups go four characters at once.
    if (!watch_.possible && group_.atgroup()) {
      const char* const from = p;
      for (; stop - p >= 4; p += 4, dst += 3) {
        const auto* c = reinterpret_cast<const unsigned char*>(p);
        const std::uint32_t w = t[0][c[0]] | t[1][c[1]] | t[2][c[2]] | t[3][c[3]];
        if (w & base64decodetable::invalid) break;
        dst[0] = static_cast<char>(w >> 16);
        dst[1] = static_cast<char>(w >> 8);
        dst[2] = static_cast<char>(w);
      }
      linelength_ += static_cast<size_t>(p - from);
      if (p == stop) break;
    }
    const char c = *p++;
    if (c == carriagereturn || skipprefix(c)) continue;
    if (c == '\n') {
      ++text_.lineno, ++e_.bodylines;
      if (watch_.isend()) return scanned::ended;
      if (!linelength()) {
        --text_.lineno, --e_.bodylines;
        return scanned::bad;
      }
      if (!lineend(dst)) return scanned::bad;
      // The next line may be a full one: give it to the kernels.
      if (group_.atgroup()) break;
      continue;
    }
    if (!character(c, dst)) return scanned::bad;
  }
  return scanned::more;
}

// A line of data other than the end line has ended: false when it follows a line shorter than
// the first, in the begin-base64 form (a MIME body keeps any line lengths).
inline bool base64body::linelength() {
  const size_t length = std::exchange(linelength_, 0);
  if (length == 0 || end_.inpart()) return true;
  if (shortline_ || (firstlength_ != 0 && length > firstlength_)) {
    // After a short line, or longer than the first: the first was not of the body's length.
    if (!shortline_) shortat_ = text_.lineno;
    e_.badchar = base64shortline;
    return false;
  }
  if (firstlength_ == 0) {
    firstlength_ = length;
  } else if (length < firstlength_) {
    shortline_ = true;
    shortat_ = text_.lineno;
  }
  return true;
}

// A line other than the end line has ended; false when the "=" it held may not pad.
inline bool base64body::lineend(char*& dst) {
  bool bad = false;
  // A line of "=" that is not the end line: padding.
  for (unsigned i = 0; i < watch_.marks && watch_.possible && !bad; ++i) bad = !group_.pad(dst);
  watch_ = {};
  watch_.possible = end_.endline();
  atstart_ = true;
  prefixat_ = 0;
  return !bad;
}

// A character within a line; false when it may not stand there.
inline bool base64body::character(char c, char*& dst) {
  atstart_ = false;
  if (watch_.possible) {
    if (watch_.see(c)) return true;
    // Not the end line after all: the "=" held back were padding, this one included.
    bool bad = false;
    for (unsigned i = 0; i < watch_.marks && !bad; ++i) bad = !group_.pad(dst);
    if (bad) return false;
    if (c == '=') return true;
  }
  if (isblankchar(c)) return true;
  if (c == '=') return group_.pad(dst);
  const std::uint32_t value = base64decode.shifted[3][static_cast<unsigned char>(c)];
  if ((value & base64decodetable::invalid) != 0) {
    e_.badchar = static_cast<unsigned char>(c);
    return false;
  }
  ++linelength_;
  return group_.data(value, dst);
}

// The line the terminator looked at whole: the part ends before it, or it goes back to be read
// as base64.
inline step base64body::peekdecided(outbuffer& out) {
  const status code = end_.peekdecided(text_);
  if (code == status::more) return step::replay;
  const step r = ended(out, code);
  ++text_.lineno;  // the separator is the next part's, not this one's
  return r;
}

// Lines up to and including the end line, their data not looked at.
step base64body::analyze(slice& s) {
  const size_t left = s.left();
  const size_t clean = s.upto(left);
  const char* const v = s.at();
  size_t i = 0;
  while (i < clean) {
    if (!watch_.possible) {
      // The rest of this line does not matter.
      const void* nl = std::memchr(v + i, '\n', clean - i);
      if (nl == nullptr) {
        i = clean;
        break;
      }
      i = static_cast<size_t>(static_cast<const char*>(nl) - v);
    }
    const char c = v[i++];
    if (c == carriagereturn || skipprefix(c)) continue;
    if (c != '\n') {
      atstart_ = false;
      watch_.see(c);
      continue;
    }
    ++text_.lineno, ++e_.bodylines;
    if (watch_.isend()) {
      s.pos += i;
      return e_.end(status::done, text_.lineno);
    }
    watch_ = {};
    atstart_ = true;
    prefixat_ = 0;
  }
  s.pos += i;
  if (clean < left) text_.endatctrlz(), s.pos = s.n;
  return step::stop;
}

step base64body::atendofinput(outbuffer& out) {
  if (!analyze_ && room(out) < decoder::minroom) return step::stop;
  const status cut = end_.cut();
  if (end_.peeking()) return peekdecided(out);
  if (analyze_ && end_.inpart()) {
    if (text_.length > 0 && end_.partline(text_, e_)) return step::go;
    return e_.end(end_.wholeifpadded(cut, end_.analyzedpadded(), e_), text_.lineno);
  }
  if (!atstart_) {
    ++text_.lineno, ++e_.bodylines;
    atstart_ = true;
    if (watch_.isend())
      return analyze_ ? e_.end(status::done, text_.lineno) : ended(out, status::done);
    char* dst = out.data + out.pos;
    for (unsigned i = 0; i < watch_.marks && watch_.possible && !analyze_; ++i)
      (void)group_.pad(dst);
    out.pos = static_cast<size_t>(dst - out.data);
  }
  return analyze_ ? e_.end(cut, text_.lineno) : ended(out, cut);
}

}  // namespace vorn::codec
