// Files encoded in parts of a bounded size, for mail that limits a message's size: the part
// line that heads each part, the plan of where an encoded file is cut, and the cutter that
// finds part lines in decoded text. Internal to the codec; nothing here knows of files.
//
// A part line reads, for the second of five parts of photo.jpg:
//   ~vorn part 2 of 5, bytes 4005 to 8010 of 20000, uu: photo.jpg
// "bytes A to B of T": the part decodes to the bytes from offset A up to (not including)
// offset B of the file's T. Its first character, a tilde, is of no alphabet (UU, XX, base64)
// and it holds spaces and lower-case letters, so it is never a body line, a begin line or an
// end line under any method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/codec.hpp"

namespace vorn::codec {

// Every part line starts with this.
inline constexpr std::string_view partmarker = "~vorn part ";
// The longest part line a decoder reads, its newline included; a plan writes none longer.
inline constexpr size_t partlinelimit = 4096;

// The line for `p`, with its newline.
std::string formatpartline(const partline& p);

enum class partkind {
  no,       // not a part line
  yes,      // a part line, in `out`
  damaged,  // it starts as one, but what follows is not a part line's, or its numbers
            // cannot be (part 7 of 3, bytes past the total, ...)
};

// Reads `line` (its newline and carriage returns excluded) as a part line. Exact: the words
// and separators as formatpartline writes them, numbers without leading zeros and below 10^19;
// trailing blanks of the name are left out, as in a begin line.
partkind parsepartline(std::string_view line, partline& out);

// Reads `line` (text mode, newline excluded) as the Subject field of a numbered posting's
// header: "Subject:" in any case, then a value that holds the piece's number as "(2/5)",
// "[2/5]", "part 2 of 5" (any case) or "2/5", with or without the file's name. The number
// counts only when the count is 2 or more and the index 1 to the count. True with index,
// count and name (the value with the number taken out, blanks and separators around it
// removed) in `out`, marked as a posting's.
bool parsepostingsubject(std::string_view line, partline& out);

// Reads `line` as a gap line of a numbered posting: "part 2 of 5" or "part 2/5" (any case),
// alone on it except for dashes and the like around it and a "cut here" before it
// ("--- cut here: part 2/5 ---"). The name is left empty.
bool parsepostinggapline(std::string_view line, partline& out);

// Where an encoded file of `total` bytes under method m is cut into parts of at most `size`
// characters each, part lines included, only between lines: the first part holds the begin
// line (`beginlength` characters with its newline), the last the end line; under the UU form
// the zero-count line stays with the end line. Walked part by part, so a file of any size
// costs no memory.
class splitplan {
 public:
  splitplan(method m, std::uint64_t total, size_t beginlength, std::uint64_t size,
            std::string_view name);
  // False when the parts cannot be that small (a part line and a begin line with a body line
  // must fit the first), or the name is too long for a part line.
  bool fits() const { return fits_; }
  std::uint64_t count() const { return count_; }

  // The next part: its part line's fields, and the characters of the encoded text (as the
  // entry encoder writes it, begin line first) that follow its part line.
  struct part {
    partline line;
    std::uint64_t textfrom = 0, textto = 0;
  };
  // Valid while parts remain (count() of them in all).
  part next();
  bool done() const { return stage_ == 4; }

 private:
  void restart();
  std::uint64_t walk();  // the number of parts at the current capacity

  method m_;
  std::uint64_t total_;
  std::string name_;
  std::uint64_t fullbytes_, fulllength_, fulllines_;
  std::uint64_t beginlength_, restbytes_, restlength_, taillength_;
  std::uint64_t capacity_ = 0, count_ = 0;
  bool fits_ = false;
  // The walk: the begin line (0), the full lines (1), the last data line (2), the tail (3).
  int stage_ = 0;
  std::uint64_t fulldone_ = 0, text_ = 0, bytes_ = 0, index_ = 0;
};

// Finds the part lines in text that arrives in slices, and ends a decoder's text at each: the
// text after a part line is a new one, read by a new decoder. A part line is one only at the
// start of a line. Memory stays bounded: a line that may be one is kept up to 4 KiB.
// A numbered posting's piece starts a new text too: at a gap line (taken out, as a part line
// is), or at the header block whose Subject field numbers it. That field counts only where a
// header block can stand (after an empty line, header fields or nothing, and not inside a
// multipart of the mail around it); the block, from its first field, is the new text's start,
// so its fields are read again there, and the fields before the Subject are the old text's
// end as well. The decoder's full body lines, none of which can be such a line, it takes
// itself (decoder::decodefulllines): the cutter looks only at the other lines.
class partcutter {
 public:
  // One decoder call over the text of `in` that comes before the next part line; once the
  // decoder has used all of that, and when the input has ended (`ended`), the decoder is told
  // its text has ended. Returns what the decoder returned (more while it wants more).
  status step(decoder& d, inbuffer& in, outbuffer& out, bool ended);

  // Reads past the text up to the next part line, as a decoder whose text has ended (after
  // a Ctrl-Z) would: true once there, or at the input's end; false while it wants more.
  // A Ctrl-Z so ends only the text of its own part.
  bool skip(inbuffer& in, bool ended);

  // The decoder's text ended at a part line (rather than at the input's end).
  bool atpart() const { return cut_; }
  // The part line reached: yes with its fields, or damaged. The text after it is the next
  // decoder's.
  partkind takepart(partline& p);

  // Text that goes to the next decoder before any more of the input: what an ended decoder
  // kept (decoder::kept). It holds no part line, so it is not looked at again.
  void pushback(std::string_view text);

  // While on, the decoder is given whole lines only, and its text ends (as if the input had
  // ended) before the first line that cannot be of a part's body of form `which`: under base64
  // one that holds a character no base64 line holds, since a base64 body has no gaps and the
  // lines after a part's body in a mail (a signature, the next message's headers) must never
  // reach it; under the UU form a begin line, the next file's, which a body of a method given
  // would take for a line of a gap when it is of the other form. Off again, that line and what
  // follows go to the next decoder. firstlinefree: the first line is given whatever it holds
  // (the part's own begin line).
  void bodyonly(bool on, form which = form::uu, bool firstlinefree = false);

  // Lines are counted from here on (calls before it count none): `before` lines came before
  // the text not yet read. Then lines() is the number of input lines before the text a
  // decoder now reads (after takepart: the part line included).
  void countfrom(std::uint64_t before);
  std::uint64_t lines() const { return lines_; }
  // After takepart: the lines before it that the next text reads again (a posting's header
  // fields above its Subject, and that field).
  std::uint64_t reread() const { return reread_; }
  // The input line of the part line reached (valid after atpart()).
  std::uint64_t partlineno() const { return partlineno_; }
  // Every byte given so far went to the decoder: none is held, and the text ends at a line's
  // start.
  bool idle() const {
    return linestart_ && !gathering_ && plainpos_ >= plain_.size() && !cut_ && !stopped_ &&
           !bodyonly_ && partial_.empty() && stash_.empty();
  }

 private:
  status run(decoder* d, inbuffer& in, outbuffer& out, bool ended);
  static status decode(decoder* d, inbuffer& in, outbuffer& out);
  // The decoder over in up to `end` (the rest stays for what reads after), as consumed.
  status decodeupto(decoder* d, inbuffer& in, size_t end, outbuffer& out);
  static status finish(decoder* d, outbuffer& out);
  size_t nextcandidate(const inbuffer& in);
  bool fulllines(decoder* d, inbuffer& in, outbuffer& out);
  void takebodylines(inbuffer& in, size_t end, bool ended);
  size_t bodylinesin(const inbuffer& in, size_t end, bool& bad);
  void consumed(const char* from, size_t n);

  bool postingcut(const decoder* d);
  void keeprecent(const char* from, size_t n);

  bool linestart_ = true;  // the text so far ends with a newline (or there is none)
  // The last input taken, raw, for the header fields above a numbered Subject.
  std::string recent_;
  bool recenttrimmed_ = false;  // its start is not the input's
  partline posting_;            // the cut is at a posting's piece: what numbers it
  bool postingcut_ = false;
  std::string block_;       // its header block, up to its Subject field, given again
  std::uint64_t back_ = 0;  // its lines
  std::uint64_t reread_ = 0;
  bool gathering_ = false;
  std::string candidate_;  // a line that starts with a tilde, while it is read
  std::string plain_;      // text known to hold no part line: it goes to the decoder first
  size_t plainpos_ = 0;
  bool cut_ = false;
  std::string partline_;  // the part line reached
  bool bodyonly_ = false;
  form which_ = form::uu;
  bool firstfree_ = false;
  bool stopped_ = false;  // a line that is not of the body was met
  std::string partial_;   // the start of a line not yet whole
  std::string stash_;     // that line, and what was taken after it
  bool counting_ = false;
  std::uint64_t lines_ = 0, partlineno_ = 0;
  // The next line start in the current slice that may be a marker (foundmarker_), or where
  // the text looked at ends: found once for each stretch of the slice.
  const char* found_ = nullptr;
  bool foundmarker_ = false;
  // How far ahead the next stretch is looked at: one line right after the decoder's full
  // lines, then ever further while none come.
  static constexpr size_t minwindow = 4096, maxwindow = size_t{1} << 30;
  size_t window_ = minwindow;
  bool afterfull_ = false;
};

}  // namespace vorn::codec
