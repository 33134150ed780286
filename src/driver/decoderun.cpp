// The decode and analyze runs: one loop each over the input's blocks, feeding the entry
// decoder, and the outputs its entries go to.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/output.hpp"
#include "driver/runs.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/progress.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view errornobeginmarker = "No 'begin' marker was found in the input file.\n";
constexpr std::string_view errornoendmarker = "No 'end' marker was found in the input file.\n";
constexpr std::string_view unrecognisedmethod =
    "The encoding method is not recognisable; give it: -du (normal UU), -dq (quote UU) or -dx "
    "(XX).\n";
constexpr std::string_view unnamed = "unnamed";
constexpr std::string_view streamafteranalysis =
    "A stream cannot be decoded after it has been analysed; -d finds the method itself.\n";

// The input of a decode or an analysis, read in blocks into a buffer that starts on a page.
// The decoder takes every byte it is given (it keeps a line cut by the block's end), so each
// read fills the buffer from its start, at the file position's own page phase. With several
// inputs they are read one after the other as one text.
class reader {
 public:
  static constexpr size_t blocksize = 256 * 1024;

  // `in` is open on names[0]; the others are opened as the text reaches them.
  // metered: show the progress line while each input is read.
  reader(platform::infile& in, std::vector<std::string> names, bool metered)
      : first_(in),
        names_(std::move(names)),
        metered_(metered),
        blocksize_(blockfor(in, names_.size())),
        block_(platform::makepagebuffer(blocksize_)) {
    current_ = &first_;
    if (names_.size() > 1) starts_.push_back(0);
    if (metered_) meter_.emplace(first_);
  }

  platform::infile& current() { return *current_; }
  const std::string& currentname() const { return names_[index_]; }

  // One call of the decoder: over what is left of the block, a new block once it is used up,
  // the end of the input once none comes. A failed read ends the run with exit code 1.
  codec::status step(codec::decoder& d, codec::outbuffer& out) {
    while (text_.pos == text_.size && !ended_) {
      const size_t got = current_->readsome(block_.get(), blocksize_);
      if (current_->failed()) {
        platform::report(shownname(names_[index_]), current_->error());
        endrun(exitcode::input);
      }
      text_ = {block_.get(), got, 0};
      if (got > 0) {
        if (names_.size() > 1)
          lines_ += static_cast<std::uint64_t>(std::count(block_.get(), block_.get() + got, '\n'));
        break;
      }
      if (!opennext()) ended_ = true;
    }
    return ended_ ? d.finish(out) : d.decode(text_, out);
  }

  // At least the bytes of the current input not yet decoded: those not read, and the last
  // block, which the decoder may still hold; 0 when not known.
  std::uint64_t unread() const {
    const long long size = current_->status().size;
    if (size < 0 || static_cast<std::uint64_t>(size) < current_->total()) return 0;
    const std::uint64_t whole = static_cast<std::uint64_t>(size);
    return std::min(whole, whole - current_->total() + blocksize_);
  }

  // "NAME:LINE" for a line counted over the whole text: the input it stands in, and its line
  // there.
  std::string where(std::uint64_t line) const {
    size_t k = 0;
    for (size_t i = 0; i < starts_.size(); ++i)
      if (starts_[i] < line) k = i;
    const std::uint64_t before = starts_.empty() ? 0 : starts_[k];
    return shownname(names_[k]) + ":" + std::to_string(line - before);
  }

 private:
  // A single input smaller than a block needs a block only as large as itself (and the look
  // past its end): a small run maps no memory.
  static size_t blockfor(const platform::infile& in, size_t inputs) {
    const long long size = in.status().size;
    if (inputs != 1 || size < 0 || static_cast<unsigned long long>(size) >= blocksize)
      return blocksize;
    return std::max<size_t>(static_cast<size_t>(size) + 1, 1024);
  }

  // The next input, when there is one that opens; one that does not is reported and the run
  // goes on without it (its exit code counted as the run's first failure).
  bool opennext() {
    while (index_ + 1 < names_.size()) {
      ++index_;
      meter_.reset();
      next_.emplace();
      const std::string& name = names_[index_];
      if (name == "-") {
        next_->usestdin();
      } else if (!next_->open(name)) {
        platform::report(shownname(name), errno);
        failedinput = true;
        continue;
      }
      current_ = &*next_;
      if (metered_) meter_.emplace(*current_);
      starts_.push_back(lines_);
      return true;
    }
    return false;
  }

  platform::infile& first_;
  std::vector<std::string> names_;
  bool metered_;
  size_t blocksize_;
  size_t index_ = 0;
  platform::infile* current_;
  std::optional<platform::infile> next_;
  std::optional<platform::progressmeter> meter_;
  platform::pagebuffer block_;
  codec::inbuffer text_;
  bool ended_ = false;
  std::uint64_t lines_ = 0;            // newlines read so far over all inputs
  std::vector<std::uint64_t> starts_;  // lines before each input opened so far

 public:
  bool failedinput = false;  // an input after the first could not be opened
};

// The begin lines a decode of these settings looks for: those of its method's form, or
// either form when the decode finds the method itself.
[[noreturn]] void nobeginline() {
  platform::complain(errornobeginmarker);
  endrun(exitcode::nobegin);
}

// The body ended but no end line followed it (or the input ended before "====").
[[noreturn]] void noendline() {
  platform::complain(errornoendmarker);
  endrun(exitcode::noend);
}

// Whether the file of this begin line goes to standard output: the outfile "-", or with no
// outfile a begin-line name that means it ("-", or "/dev/stdout" as POSIX reads it).
bool decodestostdout(const settings& s, const codec::beginline& begin) {
  if (s.outfilenamegiven) return s.outstdout();
  return begin.name == "-" || begin.name == "/dev/stdout";
}

// The name a begin line's file is created under: its last component only, since the name in
// the file is outside input and may name the file, never the folder.
std::string creatablename(const codec::beginline& begin) {
  // A begin line that names no file still carries one: it gets a name of its own, never one
  // that is taken.
  if (begin.name.empty()) {
    const std::string name = platform::pathexists(std::string(unnamed))
                                 ? freename(std::string(unnamed), {})
                                 : std::string(unnamed);
    platform::complain("The begin line names no file; it is decoded into " + name + ".\n");
    return name;
  }
  if (begin.truncated) {
    platform::report(shownname(begin.name.substr(0, 64)) + "...", ENAMETOOLONG);
    endrun(exitcode::output);
  }
  std::string name = codec::localname(begin.name);
  if (name.empty()) {
    platform::complain(shownname(begin.name) + ": not a usable file name\n");
    endrun(exitcode::output);
  }
  return name;
}

// The most bytes `text` characters of a body of this form decode into: 3 of every 4 in
// base64, 45 of every 62 (a full line and its newline) in UU and XX; 0 when text is not known.
std::uint64_t mostbytes(codec::form which, std::uint64_t text) {
  if (text == 0) return 0;
  return which == codec::form::base64 ? text / 4 * 3 + 3 : text / 62 * 45 + 45;
}

// Where the files of one input go: with an outfile (or "-") all of them into that one output,
// opened at the first; otherwise each into a new file of its begin-line name, and never into
// one that an earlier file of this run made.
class destination {
 public:
  destination(const settings& s, reader& r, bool keepgoing) : s_(s), r_(r), keepgoing_(keepgoing) {}

  // The output for the file of this begin line.
  output& openfor(const codec::beginline& begin) {
    if (shared_) return *shared_;
    target t;
    if (decodestostdout(s_, begin)) {
      t.how = target::kind::standardoutput;
      t.shown = s_.outfilenamegiven ? s_.outname : shownname(begin.name);
    } else {
      t.how = s_.outfilenamegiven ? target::kind::asgiven : target::kind::newfile;
      t.name = s_.outfilenamegiven ? s_.outname : unique(creatablename(begin));
      t.shown = shownname(t.name);
      t.protect = s_.fileprotect;
      // Only permission bits, never setuid, setgid or sticky.
      t.setmode = true;
      t.mode = begin.mode;
      if (s_.several) t.inputs = s_.innames;
      t.expected = mostbytes(begin.which, r_.unread());
    }
    own_.emplace();
    name_ = t.name;
    try {
      own_->open(t, r_.current());
    } catch (const runexit& e) {
      if (keepgoing_ && e.code == exitcode::exists)
        platform::complain(t.shown + ": exists; not overwritten\n");
      throw;
    }
    if (s_.outfilenamegiven) shared_ = &*own_;
    return *own_;
  }
  // The file is done: its own output takes its name, a shared one stays open for the next.
  void filedone(runoutcome& outcome) {
    if (shared_) return;
    try {
      own_->close();
    } catch (const runexit& e) {
      if (keepgoing_ && e.code == exitcode::exists)
        platform::complain(shownname(name_) + ": exists; not overwritten\n");
      own_.reset();
      outcome.fail(e.code);
      return;
    }
    own_.reset();
    made_.insert(name_);
  }
  // The file failed: its output goes as a failed one goes (see output).
  // A shared output stays open: the files before and after this one go on into it.
  void abandon() {
    if (!shared_) own_.reset();
  }
  void rundone() {
    if (shared_) shared_->close();
  }

 private:
  // A name an earlier file of this run made is not made again: NAME.1, NAME.2, ... instead.
  std::string unique(const std::string& name) {
    if (made_.count(name) == 0) return name;
    const std::string other = freename(name, made_);
    platform::complain(shownname(name) +
                       ": an earlier file of this input has that name; this one is written as " +
                       shownname(other) + "\n");
    return other;
  }

  const settings& s_;
  reader& r_;
  const bool keepgoing_;
  std::optional<output> own_;
  output* shared_ = nullptr;
  std::string name_;
  std::set<std::string> made_;
};

// The lines between the parts of a split posting that the decoder skipped, on the error
// stream: the file is whole, but the user should know what was left out.
void reportgaps(codec::decoder& d, const std::string& inshown) {
  for (const codec::gap& g : d.takegaps()) {
    const std::string lines =
        g.first == g.last ? "line " + std::to_string(g.first)
                          : "lines " + std::to_string(g.first) + " to " + std::to_string(g.last);
    platform::complain(inshown + ": " + lines + " skipped between the parts of the file\n");
  }
}

// What went wrong with an entry, for the line that names its input and line.
std::string whatwentwrong(const codec::decoder& d, codec::status st) {
  switch (st) {
    case codec::status::nobegin: return "no begin line";
    case codec::status::truncated:
      return d.begin().which == codec::form::base64 ? "the body ends before its end line"
                                                    : "the body breaks off";
    case codec::status::noendline: return "the line after the body is not the end line";
    case codec::status::nomethod: return "the body fits no method";
    case codec::status::baddata: break;
    default: return "the body cannot be read";
  }
  const int c = d.badcharacter();
  if (c < 0) return "data after the padding";
  // Named without sending a control byte to the terminal.
  static const char hex[] = "0123456789ABCDEF";
  std::string shown = "character ";
  if (c >= 0x21 && c < 0x7F) {
    shown += '\'';
    shown += static_cast<char>(c);
    shown += "' (";
  }
  shown += "0x";
  shown += hex[(c >> 4) & 15];
  shown += hex[c & 15];
  if (c >= 0x21 && c < 0x7F) shown += ')';
  return shown + " is not of the encoding";
}

// Decodes one entry of the input into the output its begin line chooses, opened as soon as
// the body begins; returns how the entry ended. With keepgoing, an output that cannot be
// made or written fails this entry alone: the rest of its body is read and dropped.
codec::status decodeentry(const settings& s, reader& r, codec::decoder& d, destination& to,
                          runoutcome& outcome, bool& written) {
  const bool keepgoing = outcome.keepgoing();
  const std::string inshown = shownname(r.currentname());
  output* out = nullptr;
  bool discard = false;
  std::vector<char> dropped;
  written = false;
  for (;;) {
    // Before the body nothing is written: no room is given until the output is open.
    codec::outbuffer bytes;
    if (out != nullptr) {
      bytes.size = out->file().space(codec::decoder::minroom, bytes.data);
    } else if (discard) {
      dropped.resize(64 * 1024);
      bytes = {dropped.data(), dropped.size(), 0};
    }
    const codec::status st = r.step(d, bytes);
    if (out != nullptr) {
      out->file().commit(bytes.pos);
      try {
        out->check();
      } catch (const runexit& e) {
        if (!keepgoing) throw;
        to.abandon();
        out = nullptr, discard = true;
        outcome.fail(e.code);
      }
    } else if (!discard && d.inbody()) {
      try {
        out = &to.openfor(d.begin());
      } catch (const runexit& e) {
        if (!keepgoing) throw;
        to.abandon();
        discard = true;
        outcome.fail(e.code);
        continue;
      }
      written = true;
      if (!s.quiet)
        platform::say(
            announcement(d.found(), "DECODING", shownname(r.currentname()), out->shown()));
      continue;
    }
    reportgaps(d, inshown);
    if (st != codec::status::more) {
      written = written && out != nullptr;
      return st;
    }
  }
}

}  // namespace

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

void decoderun(const settings& s, platform::infile& in, runoutcome& outcome) {
  reader r(in, s.several ? s.innames : std::vector<std::string>{s.inname}, true);
  codec::decoder d(s.method);
  destination to(s, r, outcome.keepgoing());
  // With c, every file of the input in turn; the first that fails ends the run, or with c
  // and m is reported and the run goes on.
  for (bool first = true;; first = false) {
    bool written = false;
    const codec::status st = decodeentry(s, r, d, to, outcome, written);
    const codec::form which = d.begin().which;
    const exitcode code = codefor(st, which);
    if (code == exitcode::done) {
      if (written) to.filedone(outcome);
    } else if (st == codec::status::nobegin && !first) {
      break;
    } else {
      platform::complain(r.where(d.line()) + ": " + whatwentwrong(d, st) + "\n");
      if (st == codec::status::nobegin) {
        platform::complain(errornobeginmarker);
      } else if (code == exitcode::noend) {
        platform::complain(errornoendmarker);
      } else if (st == codec::status::nomethod) {
        platform::complain(unrecognisedmethod);
      } else {
        platform::complain("Error in Encoded file.\n");
      }
      // A whole body takes its name; any other is not known to be whole.
      if (st == codec::status::noendline && written) {
        to.filedone(outcome);
      } else {
        to.abandon();
      }
      outcome.fail(code);
      if (st == codec::status::nobegin) break;
    }
    if (!s.everyfile) break;
    d.next();
  }
  if (r.failedinput) outcome.fail(exitcode::input);
  to.rundone();
}

void analyzerun(settings& s, platform::infile& in) {
  const std::string inshown = shownname(s.inname);
  codec::status st = codec::status::more;
  codec::decoder d(codec::method::none, codec::bestisa(), true);
  {
    reader r(in, {s.inname}, false);
    codec::outbuffer none;
    while (st == codec::status::more) st = r.step(d, none);
  }
  if (st == codec::status::nobegin) nobeginline();
  const codec::beginline& begin = d.begin();
  // The decode that may follow writes its data to standard output: nothing else goes there.
  // (An outfile "-" has sent them there already.)
  const bool tostdout = !s.outfilenamegiven && decodestostdout(s, begin);
  if (tostdout) platform::sendmessagestoerror();
  // The name the decode would create, as it would create it.
  const std::string local =
      begin.name.empty() ? std::string(unnamed) : codec::localname(begin.name);
  platform::say(
      "Encoded filename is: " + shownname(tostdout || local.empty() ? begin.name : local) + "\n");
  const codec::method found = d.found();
  if (found == codec::method::normaluu)
    platform::say("UUENCODING Detected.  (Use: -du to decode)\n");
  if (found == codec::method::xx) platform::say("XXENCODING Detected.  (Use: -dx to decode)\n");
  if (found == codec::method::base64) platform::say("BASE64 Detected.  (Use: -db to decode)\n");
  if (st == codec::status::toosmall) {
    platform::complain("File too small to determine encoding type.\n");
    endrun(exitcode::baddata);
  }
  if (codefor(st, begin.which) == exitcode::noend) noendline();
  if (st == codec::status::baddata) {
    platform::complain(inshown + ":" + std::to_string(d.line()) + ": " + whatwentwrong(d, st) +
                       "\n");
    platform::complain("Error in Encoded file.\n");
    endrun(exitcode::baddata);
  }
  if (st != codec::status::done) {
    platform::complain("An empty line was encountered.\n");
    endrun(exitcode::baddata);
  }
  // The decode after a yes takes the method found; with c every later file of the input
  // has its own, found as -dc finds it.
  if (!s.everyfile) s.method = found;
  s.op = operation::decode;
  // Standard input is never read again, even from a file: its start may not be the data's,
  // and the key would come from the data.
  if (s.instdin() || !in.canrewind()) {
    platform::say(streamafteranalysis);
    endrun(exitcode::usage);
  }
  const int key = platform::askkey("Do you want to decode now? (Y to proceed, N to quit):");
  platform::say("\n");
  if (key != 'y' && key != 'Y') endrun(exitcode::usage);
  // The decode reads the same open input again, never the name a second time.
  if (!in.rewind()) {
    platform::report(inshown, errno);
    endrun(exitcode::input);
  }
}

}  // namespace vorn::driver
