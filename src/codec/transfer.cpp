// Undoing a part's transfer encoding line by line, ahead of the entry decoder, and the counting
// that keeps the decoder's line numbers those of the input.
#include "codec/transfer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/base64.hpp"
#include "codec/core.hpp"

namespace vorn::codec {

namespace {

// Characters quoted-printable gives a meaning to, and those text mode does: all else is copied.
constexpr std::array<bool, 256> makespecial() {
  std::array<bool, 256> t{};
  for (const char c : {'=', ' ', '\t', '\n', '\r', '\x1A'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> qpspecial = makespecial();

// A run of blanks this long is written out rather than held: memory stays bounded.
constexpr size_t blankskeep = 4096;
// Input text taken into the outermost part at a time.
constexpr size_t takebytes = 64 * 1024;

// A line number moved by the lines parts took less those read of their decoded text.
std::uint64_t shifted(std::uint64_t lineno, std::int64_t shift) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(lineno) + shift);
}

}  // namespace

// --- One part's lines ----------------------------------------------------------------------

void transferlines::take(const bodyend& ends, std::string& to) {
  const std::string_view p = pending;
  size_t pos = 0;
  while (pos < p.size()) {
    const size_t nl = p.find('\n', pos);
    const size_t stop = nl == std::string_view::npos ? p.size() : nl;
    if (headdone_) {
      decode(p.substr(pos, stop - pos), to);
      pos = stop;
      if (nl == std::string_view::npos) break;
      afterempty_ = false;
      lineend(to);
    } else {
      std::string_view line;
      if (head_.empty() && nl != std::string_view::npos && stop - pos <= mime::separatorkeep) {
        // The whole line is here: read in place.
        line = p.substr(pos, stop - pos);
        pos = stop;
      } else {
        // Up to one character past the longest line that can end the part.
        const size_t n = std::min(stop - pos, mime::separatorkeep + 1 - head_.size());
        head_.append(p.substr(pos, n));
        pos += n;
        if (head_.size() > mime::separatorkeep) {
          headdone_ = true;
          decode(head_, to);
          head_.clear();
          continue;
        }
        if (nl == std::string_view::npos) break;
        line = head_;
      }
      if (ends.endsdecoded(line, line.size(), afterempty_, depth_, t_, outermost_)) {
        ended_ = true;
        closeline(to);
        std::string rest(line);
        rest.append(p.substr(pos));
        pending = std::move(rest);
        head_.clear();
        return;
      }
      afterempty_ = line.empty();
      wholeline(line, to);
      head_.clear();
    }
    ++pos;  // the newline
    ++lines_;
    headdone_ = false;
  }
  pending.erase(0, pos);
}

void transferlines::wholeline(std::string_view line, std::string& to) {
  if (t_ == mime::transfer::base64) return base64(line, to);
  if (stopped_) return;
  // Blanks at the end of a line were added in transport (RFC 2045 6.7, rule 3).
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const size_t base = to.size();
  to.resize(base + line.size() + 1);
  char* const start = to.data() + base;
  char* d = start;
  const char* p = line.data();
  const char* const end = p + line.size();
  bool soft = false;
  // Text mode has taken out every carriage return and Ctrl-Z: only "=" means anything. The
  // text between escapes is short, so it is copied eight bytes at a time, looking for "=" in
  // each word (the output never runs ahead of the input, so the whole word fits).
  while (p < end) {
    const char* eq = nullptr;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      std::memcpy(d, &word, 8);
      const std::uint64_t x = word ^ 0x3D3D3D3D3D3D3D3Dull;
      const std::uint64_t found = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
      if (found != 0) {
        const auto k = static_cast<size_t>(std::countr_zero(found) / 8);
        p += k, d += k;
        eq = p;
        break;
      }
      p += 8, d += 8;
    }
    if (eq == nullptr) {
      while (p < end && *p != '=') *d++ = *p++;
      if (p == end) break;
      eq = p;
    }
    p = eq + 1;
    if (p == end) {
      soft = true;  // a soft line break: the line goes on in the next
      break;
    }
    const int high = hexvalue(p[0]), low = end - p >= 2 ? hexvalue(p[1]) : -1;
    if (high < 0 || low < 0) {
      *d++ = '=';  // not an escape: it stands for itself
      continue;
    }
    p += 2;
    const char c = static_cast<char>(high * 16 + low);
    if (c == carriagereturn) continue;
    if (c == ctrlz) {
      stopped_ = true;
      break;
    }
    *d++ = c;
  }
  if (!soft && !stopped_) *d++ = '\n';
  if (d > start) openline_ = d[-1] != '\n';
  to.resize(static_cast<size_t>(d - to.data()));
}

void transferlines::finish(const bodyend& ends, std::string& to) {
  if (ended_) return;
  ended_ = true;
  const bool partial = headdone_ || !head_.empty();
  if (!headdone_ && !head_.empty() &&
      ends.endsdecoded(head_, head_.size(), afterempty_, depth_, t_, outermost_)) {
    closeline(to);
    pending = head_;
    head_.clear();
    return;
  }
  decode(head_, to);
  head_.clear();
  if (partial) ++lines_, lineend(to);
  blanks_.clear();
  closeline(to);
}

void transferlines::lineend(std::string& to) {
  if (t_ == mime::transfer::base64) return;  // the lines of base64 mean nothing
  switch (qp_) {
    case qp::text: out('\n', to); break;
    case qp::hex:  // "=" and one digit: not an escape, kept as written
      out('=', to), out(hex_, to), out('\n', to);
      break;
    case qp::equals:       // a soft line break: the line goes on in the next
    case qp::equalsblank:  // the same, with the blanks a mailer added after it
      break;
  }
  // Blanks at the end of a line were added in transport (RFC 2045 6.7, rule 3).
  blanks_.clear();
  qp_ = qp::text;
}

void transferlines::decode(std::string_view piece, std::string& to) {
  if (t_ == mime::transfer::base64) {
    base64(piece, to);
  } else {
    quotedprintable(piece, to);
  }
}

void transferlines::flushblanks(std::string& to) {
  for (const char c : blanks_) out(c, to);
  blanks_.clear();
}

void transferlines::quotedprintable(std::string_view piece, std::string& to) {
  const char* const p = piece.data();
  const size_t n = piece.size();
  size_t i = 0;
  while (i < n) {
    if (qp_ == qp::text && blanks_.empty()) {
      // Most of a text is copied as it stands.
      size_t j = i;
      while (j < n && !qpspecial[static_cast<unsigned char>(p[j])]) ++j;
      if (j > i && !stopped_) {
        to.append(p + i, j - i);
        openline_ = true;
      }
      i = j;
      if (i == n) break;
    }
    const char c = p[i++];
    const bool blank = c == ' ' || c == '\t';
    switch (qp_) {
      case qp::text:
        if (blank) {
          if (blanks_.size() >= blankskeep) flushblanks(to);
          blanks_.push_back(c);
          break;
        }
        flushblanks(to);
        if (c == '=') {
          qp_ = qp::equals;
        } else {
          out(c, to);
        }
        break;
      case qp::equals:
        if (hexvalue(c) >= 0) {
          hex_ = c, qp_ = qp::hex;
        } else if (blank) {
          blanks_.push_back(c), qp_ = qp::equalsblank;
        } else {
          // Not an escape: the "=" stands for itself, and the character is read again.
          out('=', to), qp_ = qp::text, --i;
        }
        break;
      case qp::hex:
        if (const int low = hexvalue(c); low >= 0) {
          out(static_cast<char>(hexvalue(hex_) * 16 + low), to);
          qp_ = qp::text;
        } else {
          out('=', to), out(hex_, to), qp_ = qp::text, --i;
        }
        break;
      case qp::equalsblank:
        if (blank) {
          if (blanks_.size() < blankskeep) blanks_.push_back(c);
        } else {
          out('=', to), flushblanks(to), qp_ = qp::text, --i;
        }
        break;
    }
  }
}

void transferlines::base64(std::string_view piece, std::string& to) {
  const auto& t = base64decode.shifted[3];
  for (const char c : piece) {
    const std::uint32_t v = t[static_cast<unsigned char>(c)];
    if ((v & base64decodetable::invalid) != 0) {
      // Padding ends a group; anything else outside the alphabet is left out.
      if (c == '=') {
        if (have_ >= 2) out(static_cast<char>(group_ >> (have_ * 6 - 8)), to);
        if (have_ == 3) out(static_cast<char>(group_ >> 2), to);
        group_ = 0, have_ = 0;
      }
      continue;
    }
    group_ = group_ << 6 | v;
    if (++have_ == 4) {
      out(static_cast<char>(group_ >> 16), to);
      out(static_cast<char>(group_ >> 8), to);
      out(static_cast<char>(group_), to);
      group_ = 0, have_ = 0;
    }
  }
}

// --- The parts inside each other -----------------------------------------------------------

void transferstack::start(mime::transfer t, size_t depth, std::uint64_t lineno,
                          std::string_view firstline, bool hasfirst) {
  const std::uint64_t at = levels_.empty()
                               ? shifted(lineno, shift_)
                               : shifted(lineno - levels_.back().startsafter, levels_.back().shift);
  levels_.push_back({transferlines(t, depth, levels_.empty()), lineno, at});
  if (hasfirst) {
    levels_.back().lines.pending.assign(firstline);
    levels_.back().lines.pending.push_back('\n');
  }
}

void transferstack::takeheld(textsource& text) {
  level& l = levels_.back();
  if (!l.fresh) return;
  l.fresh = false;
  l.lines.pending += text.takeheld();
}

bool transferstack::produce(size_t k, inbuffer* in, textsource& text, std::string& to,
                            const bodyend& ends, bool ended) {
  transferlines& l = levels_[k].lines;
  for (;;) {
    if (l.ended()) return true;
    if (!l.pending.empty()) {
      const size_t before = to.size();
      l.take(ends, to);
      if (to.size() > before || l.ended()) return true;
    }
    if (k == 0) {
      if (ctrlz_ && in != nullptr) in->pos = in->size;  // nothing after a Ctrl-Z is text
      if (ended || text.eof || ctrlz_ || in == nullptr || in->pos >= in->size) {
        if (ended || text.eof || ctrlz_) {
          l.finish(ends, to);
          return true;
        }
        return false;
      }
      slice s{in->data, in->size, in->pos};
      const size_t want = std::min(s.left(), takebytes);
      const size_t clean = s.upto(want);
      appendtextmode(l.pending, s.at(), clean);
      in->pos += clean;
      if (clean < want) {
        // A Ctrl-Z ends the input; the text ends once the lines before it are given.
        ctrlz_ = true;
        in->pos = in->size;
      }
      continue;
    }
    if (!produce(k - 1, in, text, l.pending, ends, ended)) return false;
    // The part around it ended: so does this one, once it read what it was given.
    if (levels_[k - 1].lines.ended() && l.pending.empty()) {
      l.finish(ends, to);
      return true;
    }
  }
}

void transferstack::pop(textsource& text) {
  level l = std::move(levels_.back());
  levels_.pop_back();
  // The lines the part took of its text and those the decoder read of its decoded text: the
  // difference keeps the numbers of what follows those of the text around it.
  const auto read = static_cast<std::int64_t>(text.lineno - l.startsafter);
  const auto took = static_cast<std::int64_t>(l.lines.lines());
  (levels_.empty() ? shift_ : levels_.back().shift) += took - read;
  // What follows the part (the line that ended it first) is the text around it.
  text.hold(l.lines.pending);
  if (levels_.empty() && ctrlz_) text.endatctrlz(), ctrlz_ = false;
}

bool transferstack::fill(inbuffer& in, textsource& text, const bodyend& ends) {
  return advance(&in, text, ends);
}

void transferstack::fillended(textsource& text, const bodyend& ends) {
  (void)advance(nullptr, text, ends);
}

bool transferstack::advance(inbuffer* in, textsource& text, const bodyend& ends) {
  if (levels_.back().lines.ended()) {
    pop(text);
    return true;
  }
  // Decoded straight into the held text.
  std::string& held = text.holdroom();
  const size_t before = held.size();
  (void)produce(levels_.size() - 1, in, text, held, ends, in == nullptr);
  if (held.size() > before) return true;
  // Nothing came: once the input has ended, or the innermost part has, what follows it is next.
  if (in == nullptr || levels_.back().lines.ended()) {
    pop(text);
    return true;
  }
  return false;
}

std::uint64_t transferstack::inputline(std::uint64_t lineno) const {
  if (levels_.empty() || lineno <= levels_.front().startsafter) return shifted(lineno, shift_);
  return levels_.front().at;
}

std::vector<std::uint64_t> transferstack::place(std::uint64_t lineno) const {
  size_t inside = 0;
  while (inside < levels_.size() && lineno > levels_[inside].startsafter) ++inside;
  std::vector<std::uint64_t> where;
  if (inside == 0) return where;
  for (size_t k = 1; k < inside; ++k) where.push_back(levels_[k].at);
  const level& l = levels_[inside - 1];
  where.push_back(shifted(lineno - l.startsafter, l.shift));
  return where;
}

}  // namespace vorn::codec
