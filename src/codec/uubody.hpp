// The body of the UU form (normal UU, quote UU, XX) as the entry decoder reads it: full lines
// through the kernels straight from the slice, every other line through the classifier, with
// the empty lines and the gaps between the parts of a split posting. Internal to the codec.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/entry.hpp"
#include "codec/entryframing.hpp"
#include "codec/kernels.hpp"
#include "codec/lines.hpp"
#include "codec/textsource.hpp"

namespace vorn::codec {

// Reads a UU body of method e.m up to its zero-count line, after which its terminator's end
// line follows (atendline) unless the body stands bare. Owns what the lines so far say of the
// body: whether the last data line was of full length (a split posting goes on after such a
// line only), empty lines not yet accounted for, and the gaps between parts.
class uubody {
 public:
  uubody(const kernels& k, bool analyze, form accept, textsource& text, entry& e, bodyend& end)
      : k_(k), analyze_(analyze), accept_(accept), text_(text), e_(e), end_(end) {}

  void reset();
  // Reads lines from s, writing their bytes to out.
  step read(slice& s, outbuffer& out);
  // Only the full lines read would take through the kernels from s, up to the first other line.
  void fulllinesonly(slice& s, outbuffer& out);
  // The input has ended: the line it cut off, if any, is read as a last line without its
  // newline; otherwise the body was cut short.
  step atendofinput(outbuffer& out);
  // The zero-count line was read: the end line comes next.
  bool atendline() const { return atendline_; }
  std::vector<gap> takegaps();
  // Full lines decoded elsewhere: whether more of them would only be counted here, the body's
  // last line a full exact one and nothing pending (blanks: they may end in a blank); then
  // count them as read.
  bool mayskiplines(bool& blanks) const {
    if (analyze_ || !lastfull_ || !plain_ || trailed_ || ingap_ || empties_ > 0 || shortat_ > 0 ||
        !piece_.empty() || pendingend_ || atendline_)
      return false;
    // Under normal UU such a line is evidence that the body kept its blanks, which a line
    // read as stripped before it cannot bear.
    blanks = e_.m != method::normaluu || keptblanks_ || paddedat_ == 0;
    return true;
  }
  void skiplines(std::uint64_t lines, bool blank) {
    text_.lineno += lines, e_.bodylines += lines;
    if (blank && e_.m == method::normaluu) keptblanks_ = true;
  }

 private:
  bool fullready(const slice& s, const outbuffer& out) const;
  size_t fulllines(slice& s, outbuffer& out);
  void line(outbuffer& out);
  void kindline(const lineclass& c, outbuffer& out);
  void gapline(const lineclass& c, outbuffer& out);
  void dataline(const lineclass& c, outbuffer& out);
  bool keepbeginline();
  bool requoted();
  bool separates() const;
  void gapstarts(std::uint64_t from);
  bool damaged() const;
  bool maypad() const { return e_.m == method::normaluu && !keptblanks_; }
  void blankskept();
  void pendingendline(const lineclass& c, outbuffer& out);
  bool holdpiece(bool stripped);
  bool pieceline(lineclass& c, outbuffer& out);
  void bodyended();
  // The body broke off at this line: a gap that cannot be one.
  void brokeoff() { e_.end(status::truncated, text_.lineno); }

  const kernels& k_;
  const bool analyze_;
  const form accept_;
  textsource& text_;
  entry& e_;
  bodyend& end_;

  bool lastfull_ = false;
  // A data line shorter than the body's full lines was read: only the zero-count line may
  // follow it (its line, for the break).
  std::uint64_t shortat_ = 0;
  // Stripped lines: a line ending in a blank (or the blank zero line) shows the body kept its
  // trailing blanks, so no line of it lost any; the first line read as stripped, and the body
  // lines up to it, for the break such evidence makes of it.
  bool keptblanks_ = false;
  std::uint64_t paddedat_ = 0, paddedlines_ = 0;
  // A bare "END" read while a stripped line may stand: the next line tells whether it was the
  // end line or a body line.
  // Trailing characters: the data lines so far were exact (plain_) or all carried one
  // character past their count (trailed_); a body that mixes them was damaged.
  bool plain_ = false, trailed_ = false;
  // A line that starts as a full one but is short, held until the next line tells whether
  // the two are one full line cut in two (stripped: it reads as a stripped line otherwise).
  std::string piece_;
  std::uint64_t pieceat_ = 0;
  bool piecestripped_ = false;
  bool pendingend_ = false;
  std::uint64_t pendingat_ = 0;
  std::uint64_t empties_ = 0, emptyfrom_ = 0;
  bool ingap_ = false;
  bool gapseparates_ = false;  // the gap holds a line no damaged body line would be
  std::uint64_t gapfrom_ = 0;
  std::vector<gap> gaps_;
  bool atendline_ = false;
};

}  // namespace vorn::codec
