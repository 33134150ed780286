#include "driver/failures.hpp"

#include "platform/console.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view noendmarker = "No 'end' marker was found in the input file.\n";
constexpr std::string_view errorinfile = "Error in Encoded file.\n";
constexpr std::string_view unrecognisedmethod =
    "The encoding method is not recognisable; give it: -du (normal UU), -dq (quote UU) or -dx "
    "(XX).\n";
constexpr std::string_view toosmall = "File too small to determine encoding type.\n";
constexpr std::string_view emptyline = "An empty line was encountered.\n";

// One row for each way an entry ends. A base64 body has no end but its end line, so one the
// input cut off reads as a body without its end line. The analysis reads no body through: a
// UU body it cannot follow to its end is one broken by an empty line.
struct endrow {
  codec::status st;
  exitcode uu, base64;               // the exit code, by the entry's form
  std::string_view decode, analyze;  // the closing line, by the run
  bool analysisnames;                // the analysis names the input and line
};
constexpr endrow endrows[] = {
    {codec::status::done, exitcode::done, exitcode::done, {}, {}, false},
    {codec::status::more, exitcode::baddata, exitcode::baddata, errorinfile, emptyline, false},
    {codec::status::nobegin, exitcode::nobegin, exitcode::nobegin, nobeginmarker, nobeginmarker,
     false},
    {codec::status::truncated, exitcode::baddata, exitcode::noend, errorinfile, emptyline, false},
    {codec::status::baddata, exitcode::baddata, exitcode::baddata, errorinfile, errorinfile, true},
    {codec::status::nomethod, exitcode::baddata, exitcode::baddata, unrecognisedmethod, emptyline,
     false},
    {codec::status::toosmall, exitcode::baddata, exitcode::baddata, errorinfile, toosmall, false},
    {codec::status::noendline, exitcode::noend, exitcode::noend, noendmarker, noendmarker, false},
    {codec::status::badsize, exitcode::baddata, exitcode::baddata, errorinfile, errorinfile, true},
    {codec::status::badcrc, exitcode::baddata, exitcode::baddata, errorinfile, errorinfile, true},
};

const endrow& rowof(codec::status st) {
  for (const endrow& r : endrows)
    if (r.st == st) return r;
  return endrows[1];
}

// A character named without sending a control byte to the terminal.
std::string shownbad(int c) {
  return namedcharacter(c) + " is not of the encoding";
}

// What went wrong with an entry, for the line that names its input and line.
std::string whatwentwrong(const entryend& e) {
  switch (e.st) {
    case codec::status::nobegin: return "no begin line";
    case codec::status::truncated:
      if (e.mime) return "the part ends before its boundary line";
      if (e.which == codec::form::yenc) return "the body ends before its =yend line";
      return e.which == codec::form::base64 ? "the body ends before its end line"
                                            : "the body breaks off";
    case codec::status::noendline: return "the line after the body is not the end line";
    case codec::status::nomethod: return "the body fits no method";
    case codec::status::badsize: return "the size is not the one its header and =yend line give";
    case codec::status::badcrc: return "the CRC-32 is not the one its =yend line gives";
    case codec::status::baddata:
      if (e.which == codec::form::yenc) return "a damaged line";
      if (e.badcharacter == codec::base64shortline)
        return "a line of another length than the body's";
      if (e.badcharacter == codec::base64unpadded) return "the last group lacks its padding";
      return e.badcharacter < 0 ? "data after the padding" : shownbad(e.badcharacter);
    default: return "the body cannot be read";
  }
}

}  // namespace

failure failurefor(runkind run, const entryend& e) {
  const endrow& row = rowof(e.st);
  failure f;
  f.code = e.which == codec::form::base64 ? row.base64 : row.uu;
  if (f.code == exitcode::done) return f;
  switch (run) {
    case runkind::decode:
      f.why = whatwentwrong(e);
      f.verdict = f.code == exitcode::noend ? noendmarker : row.decode;
      break;
    case runkind::list: f.why = whatwentwrong(e); break;
    case runkind::analyze:
      if (row.analysisnames) f.why = whatwentwrong(e);
      f.verdict = f.code == exitcode::noend ? noendmarker : row.analyze;
      break;
    case runkind::parts:
      // A part's body is read against its part line: the run tells the other ways it fails.
      if (e.st == codec::status::baddata)
        f.why = e.badcharacter < 0 ? "data after the padding" : "a character not of the encoding";
      else
        f.why = whatwentwrong(e);
      f.verdict = partsverdict(f.code);
      break;
  }
  return f;
}

std::string_view partsverdict(exitcode code) {
  return code == exitcode::noend ? noendmarker : errorinfile;
}

exitcode codefor(codec::status st, codec::form which) {
  return failurefor(runkind::decode, {st, which, false, -1}).code;
}

std::string namedcharacter(int c) {
  static const char hex[] = "0123456789ABCDEF";
  std::string shown = "character ";
  const bool printable = c >= 0x21 && c < 0x7F;
  if (printable) {
    shown += '\'';
    shown += static_cast<char>(c);
    shown += "' (";
  }
  shown += "0x";
  shown += hex[(c >> 4) & 15];
  shown += hex[c & 15];
  if (printable) shown += ')';
  return shown;
}

void tell(std::string_view text) {
  std::string line = "vorn: ";
  line += text;
  platform::complain(line);
}

namespace {

// " of the decoded text of the part at line N", for each part from the innermost out.
std::string decodedtextof(std::uint64_t line, const std::vector<std::uint64_t>& decoded) {
  std::string text;
  for (size_t k = decoded.size() - 1; k-- > 0;)
    text += " of the decoded text of the part at line " + std::to_string(decoded[k]);
  return text + " of the decoded text of the part at line " + std::to_string(line);
}

}  // namespace

std::string placename(const std::string& inshown, std::uint64_t line,
                      const std::vector<std::uint64_t>& decoded) {
  if (decoded.empty()) return inshown + ":" + std::to_string(line);
  return inshown + ": line " + std::to_string(decoded.back()) + decodedtextof(line, decoded);
}

std::string gapline(const std::string& inshown, std::uint64_t first, std::uint64_t last,
                    std::uint64_t line, const std::vector<std::uint64_t>& decoded) {
  const std::uint64_t from = decoded.empty() ? first : decoded.back();
  const std::uint64_t to = from + (last - first);
  const std::string lines = from == to
                                ? "line " + std::to_string(from)
                                : "lines " + std::to_string(from) + " to " + std::to_string(to);
  const std::string within = decoded.empty() ? "" : decodedtextof(line, decoded);
  return inshown + ": " + lines + within + " skipped between the parts of the file\n";
}

runoutcome::runoutcome(bool keepgoing) : keepgoing_(keepgoing) {}

void runoutcome::fail(exitcode code) {
  if (!keepgoing_) endrun(code);
  if (code == exitcode::exists) {
    exists_ = true;
  } else if (first_ == exitcode::done) {
    first_ = code;
  }
}

exitcode runoutcome::final() const {
  if (first_ != exitcode::done) return first_;
  return exists_ ? exitcode::exists : exitcode::done;
}

}  // namespace vorn::driver
