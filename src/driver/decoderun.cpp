// The decode and analyze runs: one loop each over the input's blocks, feeding the entry
// decoder, and the outputs its entries go to.
#include <cerrno>
#include <optional>
#include <string>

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
// read fills the buffer from its start, at the file position's own page phase.
class reader {
 public:
  static constexpr size_t blocksize = 256 * 1024;

  reader(platform::infile& in, std::string shown)
      : in_(in), shown_(std::move(shown)), block_(platform::makepagebuffer(blocksize)) {}

  // One call of the decoder: over what is left of the block, a new block once it is used up,
  // the end of the input once none comes. A failed read ends the run with exit code 1.
  codec::status step(codec::decoder& d, codec::outbuffer& out) {
    if (text_.pos == text_.size && !ended_) {
      const size_t got = in_.readsome(block_.get(), blocksize);
      if (in_.failed()) {
        platform::report(shown_, in_.error());
        endrun(exitcode::input);
      }
      text_ = {block_.get(), got, 0};
      ended_ = got == 0;
    }
    return ended_ ? d.finish(out) : d.decode(text_, out);
  }

 private:
  platform::infile& in_;
  std::string shown_;
  platform::pagebuffer block_;
  codec::inbuffer text_;
  bool ended_ = false;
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
    std::string name(unnamed);
    for (unsigned n = 1; platform::pathexists(name); ++n)
      name = std::string(unnamed) + "." + std::to_string(n);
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

// Where the files of one input go: with an outfile (or "-") all of them into that one output,
// opened at the first; otherwise each into a new file of its begin-line name.
class destination {
 public:
  destination(const settings& s, platform::infile& in) : s_(s), in_(in) {}

  // The output for the file of this begin line.
  output& openfor(const codec::beginline& begin) {
    if (shared_) return *shared_;
    target t;
    if (decodestostdout(s_, begin)) {
      t.how = target::kind::standardoutput;
      t.shown = s_.outfilenamegiven ? s_.outname : shownname(begin.name);
    } else {
      t.how = s_.outfilenamegiven ? target::kind::asgiven : target::kind::newfile;
      t.name = s_.outfilenamegiven ? s_.outname : creatablename(begin);
      t.shown = shownname(t.name);
      t.protect = s_.fileprotect;
      // Only permission bits, never setuid, setgid or sticky.
      t.setmode = true;
      t.mode = begin.mode;
    }
    own_.emplace();
    own_->open(t, in_);
    if (s_.outfilenamegiven) shared_ = &*own_;
    return *own_;
  }
  // The file is done: its own output takes its name, a shared one stays open for the next.
  void filedone() {
    if (!shared_) own_->close(), own_.reset();
  }
  void rundone() {
    if (shared_) shared_->close();
  }

 private:
  const settings& s_;
  platform::infile& in_;
  std::optional<output> own_;
  output* shared_ = nullptr;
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

// A character outside the alphabet: where it stood and which it was, without sending a
// control byte to the terminal.
void reportbadcharacter(const codec::decoder& d, const std::string& inshown) {
  const int c = d.badcharacter();
  if (c < 0) return;
  static const char hex[] = "0123456789ABCDEF";
  std::string shown;
  if (c >= 0x21 && c < 0x7F) {
    shown += '\'';
    shown += static_cast<char>(c);
    shown += "' (";
  }
  shown += "0x";
  shown += hex[(c >> 4) & 15];
  shown += hex[c & 15];
  if (c >= 0x21 && c < 0x7F) shown += ')';
  platform::complain(inshown + ": line " + std::to_string(d.line()) + ": character " + shown +
                     " is not of the encoding\n");
}

// Decodes one entry of the input into the output its begin line chooses, opened as soon as
// the body begins; returns how the entry ended.
codec::status decodeentry(reader& r, codec::decoder& d, destination& to,
                          const std::string& inshown) {
  output* out = nullptr;
  for (;;) {
    // Before the body nothing is written: no room is given until the output is open.
    codec::outbuffer bytes;
    if (out != nullptr) bytes.size = out->file().space(codec::decoder::minroom, bytes.data);
    const codec::status st = r.step(d, bytes);
    if (out != nullptr) {
      out->file().commit(bytes.pos);
      out->check();
    } else if (d.inbody()) {
      out = &to.openfor(d.begin());
      platform::say(announcement(d.found(), "DECODING", inshown, out->shown()));
      continue;
    }
    reportgaps(d, inshown);
    if (st != codec::status::more) return st;
  }
}

}  // namespace

void decoderun(const settings& s, platform::infile& in) {
  platform::progressmeter meter(in);
  const std::string inshown = shownname(s.inname);
  reader r(in, inshown);
  codec::decoder d(s.method);
  destination to(s, in);
  // With c, every file of the input in turn; the first that fails ends the run.
  for (bool first = true;; first = false) {
    const codec::status st = decodeentry(r, d, to, inshown);
    const codec::form which = d.begin().which;
    switch (codefor(st, which)) {
      case exitcode::done: break;
      case exitcode::nobegin:
        if (first) nobeginline();
        return to.rundone();
      case exitcode::noend:
        // A whole body takes its name before the run ends with the message; a base64 body
        // that never reached its end line is not known to be whole.
        if (st == codec::status::noendline) to.filedone();
        noendline();
      default:
        if (st == codec::status::nomethod) {
          platform::complain(unrecognisedmethod);
        } else {
          platform::say("Error in Encoded file.\n");
          reportbadcharacter(d, inshown);
        }
        endrun(codefor(st, which));
    }
    to.filedone();
    if (!s.everyfile) return to.rundone();
    d.next();
  }
}

void analyzerun(settings& s, platform::infile& in) {
  const std::string inshown = shownname(s.inname);
  codec::status st = codec::status::more;
  codec::decoder d(codec::method::none, codec::bestisa(), true);
  {
    reader r(in, inshown);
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
    platform::say("File too small to determine encoding type.\n");
    endrun(exitcode::baddata);
  }
  if (codefor(st, begin.which) == exitcode::noend) noendline();
  if (st == codec::status::baddata) {
    platform::say("Error in Encoded file.\n");
    reportbadcharacter(d, inshown);
    endrun(exitcode::baddata);
  }
  if (st != codec::status::done) {
    platform::say("An empty line was encountered.\n");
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
