// The body of the base64 form as the entry decoder reads it: full lines through the kernels
// straight from the slice, everything else through a validating scan of groups of four
// characters that run on across lines. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/base64.hpp"
#include "codec/entry.hpp"
#include "codec/entryframing.hpp"
#include "codec/kernels.hpp"
#include "codec/textsource.hpp"

namespace vorn::codec {

// Reads a base64 body up to what its terminator says ends it: "====", or for a MIME part the
// line that starts what follows it (the terminator's peek). Owns the group being read, the
// watch for the end line on the line at hand, and where that line stands: at its first
// character, and how much of the entry's quote prefix it has shown.
class base64body {
 public:
  base64body(const kernels& k, bool analyze, textsource& text, entry& e, bodyend& end)
      : k_(k), analyze_(analyze), text_(text), e_(e), end_(end) {}

  void reset();
  // The body starts: "====" ends it unless it is a MIME part.
  void begin() { watch_.possible = end_.endline(); }
  // Reads from s, writing the bytes to out (an analysis only finds where the body ends).
  step read(slice& s, outbuffer& out);
  // Only the full lines read would take through the kernels from s, up to the first other line.
  void fulllinesonly(slice& s, outbuffer& out);
  // The input has ended: the line it cut off is read as a last line, and the body ends.
  step atendofinput(outbuffer& out);
  // Full lines decoded elsewhere: whether more of them would only be counted here, the body at
  // a line's start after full lines of the body's length; then count them as read.
  bool mayskiplines() const {
    return !analyze_ && atstart_ && group_.atgroup() && linelength_ == 0 && !end_.peeking() &&
           (end_.inpart() || (!shortline_ && firstlength_ == base64linelength - 1));
  }
  void skiplines(std::uint64_t lines) {
    text_.lineno += lines, e_.bodylines += lines;
    end_.fulllines();
  }

 private:
  enum class scanned { more, peek, ended, bad };
  step decode(slice& s, outbuffer& out);
  bool fullready(const slice& s, const outbuffer& out) const;
  size_t fulllines(slice& s, outbuffer& out);
  scanned scan(const char*& p, const char* stop, char*& dst);
  bool lineend(char*& dst);
  bool linelength();
  bool character(char c, char*& dst);
  step peekdecided(outbuffer& out);
  step analyze(slice& s);
  step ended(outbuffer& out, status code);
  // At a line's start, the quote prefix is taken away as far as the line shows it.
  bool skipprefix(char c) {
    if (prefixat_ >= e_.prefix.size()) return false;
    if (c == e_.prefix[prefixat_]) return ++prefixat_, true;
    prefixat_ = SIZE_MAX;
    return false;
  }

  const kernels& k_;
  const bool analyze_;
  textsource& text_;
  entry& e_;
  bodyend& end_;

  groupreader group_;
  endlinewatch watch_;
  bool atstart_ = true;  // at the first character of a line
  // The begin-base64 form: the data characters of the first line and of the line at hand, and
  // whether a line shorter than the first was read (only the last may be).
  size_t firstlength_ = 0, linelength_ = 0;
  bool shortline_ = false;
  std::uint64_t shortat_ = 0;
  size_t prefixat_ = 0;  // how much of the prefix the line has shown; SIZE_MAX once past it
};

}  // namespace vorn::codec
