// How an entry that did not end well is told, in every run: its exit code, what went wrong
// (for the line that names its input and line), and the line that closes the report. One
// table, so a decode, a listing, an analysis and the decoding of parts cannot disagree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/exitcodes.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

enum class runkind { decode, list, analyze, parts };

// How an entry ended, as the decoder tells it.
struct entryend {
  codec::status st = codec::status::done;
  codec::form which = codec::form::uu;  // the entry's form
  bool mime = false;                    // a MIME part
  int badcharacter = -1;                // baddata: the character, or -1 for data after padding
};

struct failure {
  exitcode code = exitcode::done;
  // What went wrong, for the line that names the input and line ("no begin line", ...);
  // empty when the run shows no such line for it.
  std::string why;
  // The line that closes the report ("Error in Encoded file.\n", ...); empty for none.
  std::string_view verdict;
};

// The failure of an entry that ended so, in a run of that kind. done is no failure (code
// done, nothing to say); more is not an end, and reads as a body that broke off.
failure failurefor(runkind run, const entryend& e);

// The closing line for a file whose parts cannot be made whole, by its exit code.
std::string_view partsverdict(exitcode code);

// The exit code for the way an entry ended, in a decode or an analysis alike.
exitcode codefor(codec::status st, codec::form which);

// Writes one of vorn's own messages to the error stream, after the program's name, as other
// tools do ("vorn: in.txt:12: the body breaks off"): a person reading a script's output can
// tell which tool spoke. The texts the program has always printed go out as they are.
void tell(std::string_view text);

// "character 'x' (0x78)", or "character 0x1B" for one that is not printable: a byte named
// without sending it to the terminal.
std::string namedcharacter(int c);

inline constexpr std::string_view nobeginmarker =
    "No 'begin' marker was found in the input file.\n";

// Where a line stands, for the line that names an input and line: "mail.eml:40", or for a
// line of a part's decoded text (`decoded` as codec::scan::decodedplace gives it, `line` the
// input line of the part) "mail.eml: line 12 of the decoded text of the part at line 40",
// each part inside another named in the decoded text around it.
std::string placename(const std::string& inshown, std::uint64_t line,
                      const std::vector<std::uint64_t>& decoded);

// The line for the lines a decoder skipped between the parts of a file: the file is whole, but
// the user should know what was left out.
// With `decoded` (as codec::gap has it, `line` the part's input line): lines of a part's decoded
// text, from the last element of `decoded` on, `last - first` after it.
std::string gapline(const std::string& inshown, std::uint64_t first, std::uint64_t last,
                    std::uint64_t line = 0, const std::vector<std::uint64_t>& decoded = {});

// How a run that goes on after a failure ends: with c or m a failing file is reported and
// the next one follows; the run's exit code is then the first failure's, or 6 when the only
// failures were files that p kept. Without them the first failure ends the run at once.
class runoutcome {
 public:
  explicit runoutcome(bool keepgoing);
  bool keepgoing() const { return keepgoing_; }
  // Ends the run with `code` at once, or without keepgoing counts it.
  void fail(exitcode code);
  exitcode final() const;

 private:
  bool keepgoing_;
  exitcode first_ = exitcode::done;
  bool exists_ = false;
};

}  // namespace vorn::driver
