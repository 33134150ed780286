// The UU-family body: the kernels take whole full lines from the caller's slice, the
// classifier every other line, one at a time.
#include "codec/uubody.hpp"

#include <algorithm>
#include <utility>

#include "codec/core.hpp"
#include "codec/quoting.hpp"

namespace vorn::codec {

namespace {

// The gaps kept for one entry: enough to report any real posting.
constexpr size_t maxgaps = 1000;
// How much of a line the body keeps: a body line, or a begin line that follows a body cut
// short, whole.
constexpr size_t bodylinekeep = 4096;

}  // namespace

void uubody::reset() {
  lastfull_ = false;
  shortat_ = 0;
  keptblanks_ = false;
  paddedat_ = paddedlines_ = 0;
  piece_.clear();
  pieceat_ = 0;
  piecestripped_ = false;
  pendingend_ = false;
  pendingat_ = 0;
  plain_ = trailed_ = false;
  empties_ = emptyfrom_ = 0;
  ingap_ = gapseparates_ = false;
  gaps_.clear();
  atendline_ = false;
}

std::vector<gap> uubody::takegaps() {
  return std::exchange(gaps_, {});
}

// Full lines straight from the slice; the kernels may read past the last line they take, so
// they take none too near the slice's end. Returns how many there were room for.
inline size_t uubody::fulllines(slice& s, outbuffer& out) {
  const size_t most = std::min((s.left() - kernelreadslack) / fulllinelength,
                               (room(out) - kernelwriteslack) / linebytes);
  const size_t lines = k_.decodelines(reinterpret_cast<const unsigned char*>(s.at()), most,
                                      out.data + out.pos, e_.m);
  s.pos += lines * fulllinelength;
  out.pos += lines * linebytes;
  text_.lineno += lines, e_.bodylines += lines;
  if (lines == 0) return most;
  lastfull_ = plain_ = true;
  // Lines without the trailing character every line before had: the first one broke. Or,
  // looked at only while no line has, a line that ends in a blank: the body kept its blanks.
  size_t at = trailed_ ? 0 : lines;
  if (at == lines && !keptblanks_ && e_.m == method::normaluu) {
    const char* last = s.at() - lines * fulllinelength + fulllinelength - 2;
    for (size_t i = 0; i < lines; ++i, last += fulllinelength) {
      if (*last == ' ' || *last == '`') {
        // Without a padded line before it, only evidence to keep.
        if (paddedat_ == 0) {
          keptblanks_ = true;
        } else {
          at = i;
        }
        break;
      }
    }
  }
  if (at < lines) {
    // The line at `at` is read as the line path reads it: taken, but none of its bytes, nor
    // any line after it, as if the lines came one at a time.
    const size_t after = lines - at - 1;
    s.pos -= after * fulllinelength;
    out.pos -= (after + 1) * linebytes;
    text_.lineno -= after, e_.bodylines -= after + 1;
    if (trailed_) {
      e_.end(status::truncated, text_.lineno);
    } else {
      ++e_.bodylines;
      blankskept();
    }
    return 0;
  }
  return most - lines;
}

// When no line is half gathered and nothing stands in the way of full lines.
inline bool uubody::fullready(const slice& s, const outbuffer& out) const {
  return !analyze_ && room(out) >= decoder::minroom && text_.length == 0 && e_.prefix.empty() &&
         !ingap_ && empties_ == 0 && shortat_ == 0 && piece_.empty() &&
         s.left() >= fulllinelength + kernelreadslack;
}

void uubody::fulllinesonly(slice& s, outbuffer& out) {
  while (!e_.ended() && fullready(s, out) && fulllines(s, out) == 0) {
  }
}

step uubody::read(slice& s, outbuffer& out) {
  for (;;) {
    if (!analyze_ && room(out) < decoder::minroom) return step::stop;
    if (fullready(s, out)) {
      const size_t left = fulllines(s, out);
      if (e_.ended()) return step::go;
      if (left == 0) continue;
      if (textsource::carriagereturnahead(s, fulllinelength + 1) && text_.stage(s) == step::replay)
        return step::replay;
    }
    if (!text_.gather(s, bodylinekeep + e_.prefix.size())) return step::stop;
    line(out);
    if (!text_.ahead.empty()) return unreadline(text_, e_);
    if (e_.ended() || atendline_) return step::go;
  }
}

step uubody::atendofinput(outbuffer& out) {
  if (text_.length == 0) {
    if (pendingend_) return e_.end(status::done, pendingat_);
    if (!piece_.empty()) {
      // The held piece was the last line: a stripped one, or a damaged one.
      lineclass none;
      if (!pieceline(none, out) || e_.ended()) return step::go;
    }
    return e_.end(status::truncated, text_.lineno);
  }
  if (!analyze_ && room(out) < decoder::minroom) return step::stop;
  line(out);
  return text_.ahead.empty() ? step::go : unreadline(text_, e_);
}

inline void uubody::bodyended() {
  if (end_.bare()) {
    e_.end(status::done, text_.lineno);
  } else {
    atendline_ = true;
  }
}

// Reads the gathered line as the body goes (the output has minroom free).
inline void uubody::line(outbuffer& out) {
  ++text_.lineno;
  end_.follow(text_);
  const bool quoted = text_.unquote(e_.prefix);
  // The prefix holds for the whole entry: a line with another one, or none, is read only as a
  // whole body line once its own quote marks are gone; else the body broke there.
  if (!e_.prefix.empty() && text_.length > 0 && (!quoted || quotemark(text_.line) > 0) &&
      !requoted())
    return text_.clearline(), brokeoff();
  lineclass c = classify(text_.line, text_.length, e_.m);
  if (!piece_.empty() && !pieceline(c, out)) return;
  if (pendingend_) return pendingendline(c, out);
  if (ingap_) return gapline(c, out);
  if (empties_ > 0) {
    // Empty lines before the zero-count line or the end line are skipped; anywhere else
    // they are a gap between parts, or the body broke off.
    if (c.kind == linekind::empty) {
      ++empties_;
      return text_.clearline();
    }
    empties_ = 0;
    if (c.kind != linekind::zero && c.kind != linekind::bareend) {
      if (!lastfull_) return text_.clearline(), brokeoff();
      gapstarts(emptyfrom_);
      gapseparates_ = true;  // its empty lines
      return gapline(c, out);
    }
  }
  kindline(c, out);
}

// A line outside a gap and after no empty line, as its kind says.
inline void uubody::kindline(const lineclass& c, outbuffer& out) {
  switch (c.kind) {
    case linekind::data:
      if (!c.exact && c.count == linebytes && holdpiece(true)) return;
      ++e_.bodylines;
      return dataline(c, out);
    case linekind::zero:
      ++e_.bodylines;
      // A blank zero line kept its blank; a back-quote one is of a body that writes no blanks.
      if (text_.length <= text_.line.size() && (text_.line.back() == ' ' || text_.line[0] == '`'))
        blankskept();
      text_.clearline();
      if (e_.ended()) return;
      return bodyended();
    case linekind::bareend:
      if (maypad() && text_.line == "END") {
        // A body line of 37 bytes whose blanks were stripped, if the zero line follows.
        pendingend_ = true;
        pendingat_ = shortat_ = text_.lineno;
        return text_.clearline();
      }
      text_.clearline();
      e_.end(status::done, text_.lineno);
      return;
    case linekind::empty: empties_ = 1, emptyfrom_ = text_.lineno; return text_.clearline();
    case linekind::badchar:
      e_.badchar = static_cast<unsigned char>(text_.line[c.badat]);
      text_.clearline();
      e_.end(status::baddata, text_.lineno);
      return;
    case linekind::other:
      if (holdpiece(false)) return;
      // A line shaped as a full body line is a damaged one, never a gap; the next file's
      // begin line means this one broke off.
      if (!lastfull_ || damaged() || keepbeginline()) return text_.clearline(), brokeoff();
      gapstarts(text_.lineno);
      return gapline(c, out);
  }
}

// When the gathered line is a begin line (kept whole), it goes back to be the next entry's.
bool uubody::keepbeginline() {
  beginline b;
  std::string quote;
  if (text_.length > text_.line.size() || !readbeginline(text_.line, accept_, b, quote))
    return false;
  text_.ahead = e_.prefix + text_.line + "\n";
  return true;
}

// A line that starts as a full line of this method and most of whose characters are of the
// alphabet: a body line that was damaged (its length changed, tabs for its spaces), not a
// line of prose between parts.
bool uubody::damaged() const {
  const std::string& line = text_.line;
  const char full = translate(linebytes, e_.m);
  if (line.empty() || text_.length > line.size()) return false;
  // Within two characters of a full line, or of two joined; a body line behind quote marks.
  const size_t n = line.size(), fullline = neededfor(linebytes);
  const bool shaped =
      (n + 2 >= fullline && n <= fullline + 2) || (n + 2 >= 2 * fullline && n <= 2 * fullline + 2);
  if (!shaped && (line[0] != full || n > fullline + 8)) {
    size_t at = 0;
    for (size_t mark; (mark = quotemark(std::string_view(line).substr(at))) > 0;) at += mark;
    return at > 0 &&
           classify(std::string_view(line).substr(at), n - at, e_.m).kind == linekind::data;
  }
  size_t outside = 0;
  for (char c : line) outside += inalphabet(c, e_.m) ? size_t{0} : size_t{1};
  return outside * 5 <= line.size();
}

// Inside a gap: only a body line of full count goes on with the body; a begin line means the
// rest of this file never came, and a damaged body line that the body broke.
void uubody::gapline(const lineclass& c, outbuffer& out) {
  if (c.kind == linekind::data && c.count == linebytes) {
    ingap_ = false;
    // Lines that might all be damaged body lines (joined, wrapped, a count changed) are no
    // separator between parts: the body broke at the first of them.
    if (!gapseparates_) return text_.clearline(), void(e_.end(status::truncated, gapfrom_));
    if (gaps_.size() < maxgaps) gaps_.push_back({gapfrom_, text_.lineno - 1});
    ++e_.bodylines;
    return dataline(c, out);
  }
  const bool broken = keepbeginline() || damaged();
  if (!broken && separates()) gapseparates_ = true;
  text_.clearline();
  if (broken) brokeoff();
}

void uubody::gapstarts(std::uint64_t from) {
  ingap_ = true;
  gapseparates_ = false;
  gapfrom_ = from;
}

// A line between parts that no damaged body line would be: a mail header field, or words (with
// lower-case letters under UU, whose alphabet has none; with blanks under XX).
bool uubody::separates() const {
  const std::string& line = text_.line;
  if (line.empty()) return true;
  const size_t colon = line.find(": ");
  if (colon != std::string::npos && colon > 0 &&
      std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
      }))
    return true;
  if (e_.m == method::xx) return line.find_first_of(" \t") != std::string::npos;
  return std::any_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The line at hand carried other quote marks than the entry's, or none: true when, without
// them, it is a whole body line (the zero-count line too), left so in text.
bool uubody::requoted() {
  std::string& line = text_.line;
  if (text_.length > line.size()) return false;
  size_t at = 0;
  for (size_t mark; (mark = quotemark(std::string_view(line).substr(at))) > 0;) at += mark;
  const lineclass c = classify(std::string_view(line).substr(at), line.size() - at, e_.m);
  if (!(c.kind == linekind::data && c.exact) && c.kind != linekind::zero) return false;
  if (at > 0) e_.tolerances |= requotedlines;
  line.erase(0, at);
  text_.length = line.size();
  return true;
}

// A line that starts as a full one of this method and is shorter, its characters all of the
// alphabet: held, as it may be the first half of a full line cut in two.
bool uubody::holdpiece(bool stripped) {
  const std::string& line = text_.line;
  if (line.empty() || text_.length > line.size() || line.size() >= neededfor(linebytes) ||
      line[0] != translate(linebytes, e_.m))
    return false;
  for (char ch : line)
    if (!inalphabet(ch, e_.m)) return false;
  piece_ = line;
  pieceat_ = text_.lineno;
  piecestripped_ = stripped;
  text_.clearline();
  return true;
}

// The line after a held piece (c its class; none at the end of the input): the two read as
// one full line when they make one. Else the piece is read as the stripped line it may be, or
// breaks the body; true when the line at hand is then to be read as it comes.
bool uubody::pieceline(lineclass& c, outbuffer& out) {
  std::string piece = std::exchange(piece_, {});
  if (text_.length == text_.line.size() && c.kind != linekind::empty) {
    std::string joined = piece + text_.line;
    const lineclass j = classify(joined, joined.size(), e_.m);
    if (j.kind == linekind::data && j.exact && j.count == linebytes &&
        joined.size() == neededfor(linebytes)) {
      text_.line = std::move(joined);
      text_.length = text_.line.size();
      e_.tolerances |= joinedline;
      ++e_.bodylines;
      dataline(j, out);
      return false;
    }
  }
  if (!piecestripped_) {
    text_.clearline();
    e_.end(status::truncated, pieceat_);
    return false;
  }
  // The piece first, on its own line, then the line at hand as it comes.
  std::string rest = std::move(text_.line);
  const std::uint64_t restlength = text_.length;
  text_.line = std::move(piece);
  text_.length = text_.line.size();
  --text_.lineno;
  const lineclass p = classify(text_.line, text_.length, e_.m);
  ++e_.bodylines;
  dataline(p, out);
  ++text_.lineno;
  if (e_.ended()) return false;
  text_.line = std::move(rest);
  text_.length = restlength;
  return true;
}

// Evidence that the body kept its trailing blanks: a line read as stripped before it was a
// damaged one, where the body broke.
void uubody::blankskept() {
  keptblanks_ = true;
  if (paddedat_ == 0) return;
  e_.bodylines = paddedlines_;
  e_.end(status::truncated, paddedat_);
}

// The line after a bare "END": the zero-count line (or the empty line it is when stripped)
// makes "END" a stripped body line; anything else makes it the end line, the line read going
// back to the text.
void uubody::pendingendline(const lineclass& c, outbuffer& out) {
  pendingend_ = false;
  if (c.kind != linekind::zero && c.kind != linekind::empty) {
    e_.end(status::done, pendingat_);
    if (text_.length <= text_.line.size()) text_.ahead = e_.prefix + text_.line + "\n";
    text_.clearline();
    return;
  }
  ++e_.bodylines;
  if (paddedat_ == 0) paddedat_ = pendingat_, paddedlines_ = e_.bodylines;
  e_.tolerances |= strippedlines;
  if (!analyze_) {
    std::string line = "END";
    const unsigned count = untranslate(line[0], e_.m);
    line.resize(neededfor(count), translate(0, e_.m));
    char* const dst = out.data + out.pos;
    size_t written = 0;
    for (size_t at = 1; written < count; at += 4)
      written +=
          insplit(line.data() + at, dst + written, count - static_cast<unsigned>(written), e_.m);
    out.pos += written;
  }
  kindline(c, out);
}

inline void uubody::dataline(const lineclass& c, outbuffer& out) {
  // Only the last data line is short: one before another is a damaged line (a changed count,
  // lines joined or lost), the body broken there.
  if (shortat_ != 0) {
    --e_.bodylines;  // the body ends at the short line
    text_.clearline();
    e_.end(status::truncated, shortat_);
    return;
  }
  lastfull_ = c.count == linebytes;
  if (c.count < linebytes) shortat_ = text_.lineno;
  std::string& line = text_.line;
  const size_t needed = neededfor(c.count);
  if (c.exact && text_.length > needed) {
    // One character too many: a line whose dot was doubled on the way through mail, or a
    // trailing character that every data line of the body carries.
    if (line.starts_with("..")) {
      line.erase(0, 1);
      e_.tolerances |= dotstuffedline;
    } else if (plain_ || (!trailed_ && c.count < linebytes)) {
      // Among lines without one, or on a short line that no full line bears out.
      --e_.bodylines;
      return text_.clearline(), brokeoff();
    } else {
      trailed_ = true;
      e_.tolerances |= trailingletters;
    }
  } else if (c.exact) {
    if (trailed_) {
      --e_.bodylines;
      return text_.clearline(), brokeoff();
    }
    plain_ = true;
  }
  if (!c.exact) {
    // Stripped: only where the body may have lost blanks.
    if (!maypad()) {
      --e_.bodylines;
      return text_.clearline(), brokeoff();
    }
    if (paddedat_ == 0) paddedat_ = text_.lineno, paddedlines_ = e_.bodylines;
    e_.tolerances |= strippedlines;
  } else if (!keptblanks_ && text_.length <= line.size() &&
             (line.back() == ' ' || line.back() == '`')) {
    blankskept();
    if (e_.ended()) return text_.clearline();
  }
  unsigned remaining = c.count;
  if (analyze_) return text_.clearline();
  // Characters a line lacks read as 0: spaces for normal UU, as its short lines lost them.
  if (line.size() < needed) line.resize(needed, translate(0, e_.m));
  char* const dst = out.data + out.pos;
  size_t written = 0;
  for (size_t at = 1; remaining > 0; at += 4) {
    const size_t n = insplit(line.data() + at, dst + written, remaining, e_.m);
    written += n;
    remaining -= static_cast<unsigned>(n);
  }
  out.pos += written;
  text_.clearline();
}

}  // namespace vorn::codec
