#include "driver/runs.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "codec/codec.hpp"
#include "codec/framing.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/progress.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view errornobeginmarker = "No 'begin' marker was found in the input file.\n";
constexpr std::string_view errornoendmarker = "No 'end' marker was found in the input file.\n";
constexpr std::string_view unrecognisedmethod =
    "The encoding method is not recognisable; give it: -du (normal UU), -dq (quote UU) or -dx "
    "(XX).\n";
constexpr std::string_view streamafteranalysis =
    "A stream cannot be decoded after it has been analysed; -d finds the method itself.\n";

// Standard output as data carries no name of its own in messages.
constexpr std::string_view stdoutshown = "standard output";

void openinput(platform::infile& in, const settings& s) {
  if (s.instdin() && platform::wasclosed(STDIN_FILENO)) {
    platform::report("standard input", EBADF);
    endrun(1);
  }
  if (s.instdin()) return in.usestdin();
  if (!in.open(s.inname)) {
    platform::report(shownname(s.inname), errno);
    endrun(1);
  }
}

// A read that failed is reported under the input's name before the message it leads to.
void reportreadfailure(const platform::infile& in, const std::string& shown) {
  if (in.failed()) platform::report(shown, in.error());
}

// Creating the output must never destroy the input before it has been read.
void refuseinputasoutput(const platform::infile& in, const std::string& name,
                         const std::string& shown) {
  if (platform::samefile(in.fd(), name)) {
    platform::complain(shown + ": is the input file itself; it is left untouched\n");
    endrun(2);
  }
}

// The output of a run. It is closed on every way out of the run, so what was written stays,
// and a failed write is reported once, under the name the messages show.
//
// A name from a begin line gets a new file: the data goes into a temporary file of the
// current folder, which replaces whatever stands under the name only when the run is over.
// So no link, device or file found there is written through, and a run that fails leaves an
// existing file as it was.
class output {
 public:
  explicit output(std::string shown) : shown_(std::move(shown)) {}
  output(const output&) = delete;
  output& operator=(const output&) = delete;
  ~output() {
    if (!open_) return;
    file_.close();
    reportfailure();
    if (!temporary_.empty()) keeppartial();
  }

  // The user's own output, opened as given (links followed, devices allowed); with
  // exclusive, only a new file (exit code 6 when anything stands there).
  void open(const std::string& name, bool exclusive) {
    if (!file_.open(name, exclusive)) {
      if (exclusive && errno == EEXIST) endrun(6);
      platform::report(shown_, errno);
      endrun(2);
    }
    open_ = true;
  }
  void openstdout() {
    if (platform::wasclosed(STDOUT_FILENO)) {
      platform::report(shown_, EBADF);
      endrun(2);
    }
    file_.usestdout();
    open_ = true;
    platform::sendmessagestoerror();
  }
  // A new file for name, with the permission bits mode AND 0777 (the umask does not apply).
  // With noreplace, the end of the run replaces nothing that appeared under name meanwhile.
  void opennew(const std::string& name, unsigned mode, bool noreplace) {
    if (platform::isdirectory(name)) {
      platform::report(shown_, EISDIR);
      endrun(2);
    }
    const int fd = platform::createtemporary(temporary_);
    if (fd < 0) {
      platform::report(shown_, errno);
      endrun(2);
    }
    platform::removeonsignal(temporary_);
    file_.adopt(fd);
    open_ = true;
    name_ = name;
    noreplace_ = noreplace;
    // Not fatal: the data matters more than its permissions.
    (void)platform::applypermissions(fd, mode);
  }

  platform::outfile& file() { return file_; }
  // Ends the run with exit code 2 when a write failed.
  void check() {
    if (!file_.failed()) return;
    reportfailure();
    endrun(2);
  }
  // Flushes and closes, and puts a new file in place; exit code 2 when a write failed, 6
  // when noreplace finds something standing under the name.
  void close() {
    if (!file_.close()) {
      reportfailure();
      endrun(2);  // the destructor deals with a new file as with any failed run
    }
    open_ = false;
    if (temporary_.empty()) return;
    const std::string temporary = std::move(temporary_);
    temporary_.clear();
    if (platform::placefile(temporary, name_, noreplace_)) return platform::forgetonsignal();
    const int err = errno;
    drop(temporary);
    if (noreplace_ && err == EEXIST) endrun(6);
    platform::report(shown_, err);
    endrun(2);
  }

 private:
  void reportfailure() {
    if (!file_.failed() || reported_) return;
    reported_ = true;
    platform::report(shown_, file_.error());
  }

  static void drop(const std::string& temporary) {
    (void)::unlink(temporary.c_str());
    platform::forgetonsignal();
  }

  // A failed run: the bytes decoded so far take the name only where nothing stood.
  void keeppartial() {
    if (!platform::pathexists(name_) && platform::placefile(temporary_, name_, true)) {
      platform::forgetonsignal();
      return;
    }
    drop(temporary_);
    platform::complain(shown_ + ": left as it was; the incomplete output was removed\n");
  }

  std::string shown_;
  platform::outfile file_;
  bool open_ = false;
  bool reported_ = false;
  std::string temporary_, name_;
  bool noreplace_ = false;
};

// The begin lines a decode of these settings looks for: those of its method's form, or
// either form when the decode finds the method itself.
codec::form acceptedform(const settings& s) {
  return s.method == codec::method::none ? codec::form::either : codec::formof(s.method);
}

codec::beginline findbeginline(platform::textin& text, const std::string& inshown,
                               codec::form accept) {
  codec::beginline begin;
  if (!codec::findbeginline(text, begin, accept)) {
    reportreadfailure(text.source(), inshown);
    platform::complain(errornobeginmarker);
    endrun(3);
  }
  return begin;
}

// The body ended but no end line followed it (or the input ended before "====").
[[noreturn]] void noendline(platform::textin& text, const std::string& inshown) {
  reportreadfailure(text.source(), inshown);
  platform::complain(errornoendmarker);
  endrun(4);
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
  if (begin.truncated) {
    platform::report(shownname(begin.name.substr(0, 64)) + "...", ENAMETOOLONG);
    endrun(2);
  }
  std::string name = codec::localname(begin.name);
  if (name.empty()) {
    platform::complain(shownname(begin.name) + ": not a usable file name\n");
    endrun(2);
  }
  return name;
}

// "UUENCODING [in] to [out]" and its kin: the form's word, then what the run does.
std::string progressline(codec::method m, std::string_view doing, const std::string& inshown,
                         const std::string& outshown) {
  const std::string_view form = m == codec::method::xx       ? "XX"
                                : m == codec::method::base64 ? "BASE64"
                                                             : "UU";
  return std::string(form) + std::string(doing) + " [" + inshown + "] to [" + outshown + "]\n";
}

}  // namespace

void abortifexist(const std::string& path) {
  if (platform::pathexists(path)) endrun(6);
}

void encoderun(const settings& s, platform::infile& in) {
  const std::string inshown = shownname(s.inname);
  platform::progressmeter meter(in);
  const bool tostdout = s.outstdout();
  const std::string outshown = tostdout ? std::string(stdoutshown) : shownname(s.outname);
  // A regular file that yields fewer bytes than it held at the start was cut short meanwhile.
  const long long size = platform::regularsize(in.fd());
  output out(outshown);
  if (tostdout) {
    out.openstdout();
  } else {
    if (s.fileprotect) abortifexist(s.outname);
    refuseinputasoutput(in, s.outname, outshown);
    out.open(s.outname, s.fileprotect);
  }
  platform::say(progressline(s.method, "ENCODING", inshown, shownname(s.outname)));
  const unsigned mode = size >= 0 || !s.instdin() ? platform::permissionbits(in.fd())
                                                  : platform::defaultpermissions();
  out.file().write(codec::formatbeginline(mode, carriedname(s.inname), s.method));
  const codec::status st = codec::encode(in, out.file(), s.method);
  out.check();
  if (st == codec::status::inputfailed) {
    reportreadfailure(in, inshown);
    endrun(1);
  }
  if (size >= 0 && in.total() < static_cast<unsigned long long>(size)) {
    platform::complain(inshown + ": the file shrank while it was being read\n");
    endrun(1);
  }
  out.file().write(codec::endlinefor(s.method));
  out.close();
}

namespace {

// Where the files of one input go: with an outfile (or "-") all of them into that one output,
// opened at the first; otherwise each into a new file of its begin-line name.
class destination {
 public:
  destination(const settings& s, platform::infile& in) : s_(s), in_(in) {}

  // The output for the file of this begin line.
  output& openfor(const codec::beginline& begin) {
    if (shared_) return *shared_;
    if (decodestostdout(s_, begin)) {
      shown_ = s_.outfilenamegiven ? s_.outname : shownname(begin.name);
      return shareif(s_.outfilenamegiven, openstdout());
    }
    const std::string name = s_.outfilenamegiven ? s_.outname : creatablename(begin);
    shown_ = shownname(name);
    if (s_.fileprotect) abortifexist(name);
    refuseinputasoutput(in_, name, shown_);
    own_.emplace(shown_);
    if (s_.outfilenamegiven) {
      own_->open(name, s_.fileprotect);
      // Only permission bits, never setuid, setgid or sticky; a failure here is not fatal.
      (void)platform::applypermissions(own_->file().fd(), begin.mode);
    } else {
      own_->opennew(name, begin.mode, s_.fileprotect);
    }
    return shareif(s_.outfilenamegiven, *own_);
  }
  const std::string& shown() const { return shown_; }
  // The file is done: its own output takes its name, a shared one stays open for the next.
  void filedone() {
    if (!shared_) own_->close(), own_.reset();
  }
  void rundone() {
    if (shared_) shared_->close();
  }

 private:
  output& openstdout() {
    own_.emplace(std::string(stdoutshown));
    own_->openstdout();
    return *own_;
  }
  output& shareif(bool shared, output& out) {
    if (shared) shared_ = &out;
    return out;
  }

  const settings& s_;
  platform::infile& in_;
  std::optional<output> own_;
  output* shared_ = nullptr;
  std::string shown_;
};

// Decodes the file whose begin line was just read, up to and including its end line.
void decodeone(const settings& s, platform::textin& text, const codec::beginline& begin,
               destination& to) {
  const std::string inshown = shownname(s.inname);
  codec::method m = s.method;
  if (m == codec::method::none)
    m = begin.which == codec::form::base64 ? codec::method::base64 : codec::detect(text);
  if (m == codec::method::none) {
    reportreadfailure(text.source(), inshown);
    platform::complain(unrecognisedmethod);
    endrun(7);
  }
  output& out = to.openfor(begin);
  platform::say(progressline(m, "DECODING", inshown, to.shown()));
  const codec::result r = codec::decode(text, out.file(), m);
  out.check();
  if (r.code == codec::status::brokeoff) {
    reportreadfailure(text.source(), inshown);
    platform::say("Error in Encoded file.\n");
    endrun(7);
  }
  // The base64 decode reads its end line itself and says noend when it is missing.
  const bool ended =
      m == codec::method::base64 ? r.code != codec::status::noend : codec::checkendline(text);
  if (!ended) {
    // The body is whole: the file takes its name before the run ends with the message.
    to.filedone();
    noendline(text, inshown);
  }
  to.filedone();
}

}  // namespace

void decoderun(const settings& s, platform::infile& in) {
  platform::progressmeter meter(in);
  platform::textin text(in);
  codec::beginline begin = findbeginline(text, shownname(s.inname), acceptedform(s));
  destination to(s, in);
  // With c, every file of the input in turn; the first that fails ends the run.
  do {
    decodeone(s, text, begin, to);
  } while (s.everyfile && codec::findbeginline(text, begin, acceptedform(s)));
  if (text.source().failed()) {
    platform::report(shownname(s.inname), text.source().error());
    endrun(1);
  }
  to.rundone();
}

void analyzerun(settings& s, platform::infile& in) {
  const std::string inshown = shownname(s.inname);
  platform::textin text(in);
  const codec::beginline begin = findbeginline(text, inshown, codec::form::either);
  // The decode that may follow writes its data to standard output: nothing else goes there.
  // (An outfile "-" has sent them there already.)
  const bool tostdout = !s.outfilenamegiven && decodestostdout(s, begin);
  if (tostdout) platform::sendmessagestoerror();
  // The name the decode would create, as it would create it.
  const std::string local = codec::localname(begin.name);
  platform::say(
      "Encoded filename is: " + shownname(tostdout || local.empty() ? begin.name : local) + "\n");
  const codec::analysis a = codec::analyze(text, begin.which);
  if (a.found == codec::method::normaluu)
    platform::say("UUENCODING Detected.  (Use: -du to decode)\n");
  if (a.found == codec::method::xx) platform::say("XXENCODING Detected.  (Use: -dx to decode)\n");
  if (a.found == codec::method::base64) platform::say("BASE64 Detected.  (Use: -db to decode)\n");
  if (a.found == codec::method::base64) {
    // The analysis of the base64 form reads up to its end line itself.
    if (a.code != codec::status::done) noendline(text, inshown);
  } else {
    if (a.code == codec::status::toosmall) {
      platform::say("File too small to determine encoding type.\n");
      endrun(7);
    }
    if (a.code != codec::status::done) {
      reportreadfailure(in, inshown);
      platform::say("An empty line was encountered.\n");
      endrun(7);
    }
    if (!codec::checkendline(text)) noendline(text, inshown);
  }
  // The decode after a yes takes the method found; with c every later file of the input
  // has its own, found as -dc finds it.
  if (!s.everyfile) s.method = a.found;
  s.op = operation::decode;
  // Standard input is never read again, even from a file: its start may not be the data's,
  // and the key would come from the data.
  if (s.instdin() || !in.canrewind()) {
    platform::say(streamafteranalysis);
    endrun(5);
  }
  const int key = platform::askkey("Do you want to decode now? (Y to proceed, N to quit):");
  platform::say("\n");
  if (key != 'y' && key != 'Y') endrun(5);
  // The decode reads the same open input again, never the name a second time.
  if (!in.rewind()) {
    platform::report(inshown, errno);
    endrun(1);
  }
}

int vornmain(int argc, const char* const* argv) {
  platform::guardstandardfds();
  // A reader that closes standard output makes writes fail with EPIPE, reported and ended
  // with exit code 2, instead of killing the run halfway.
  ::signal(SIGPIPE, SIG_IGN);
  // Likewise a file size limit: the write fails with EFBIG and the run cleans up after it.
  ::signal(SIGXFSZ, SIG_IGN);
  int code = 0;
  try {
    settings s = parse(argc, argv);
    // Data on standard output leaves it to the data alone, from the first message on.
    if (s.outstdout() || (s.outfilenamegiven && platform::samefile(STDOUT_FILENO, s.outname)))
      platform::sendmessagestoerror();
    platform::infile in;
    openinput(in, s);
    if (s.op == operation::encode) {
      encoderun(s, in);
    } else {
      if (s.op == operation::analyze) analyzerun(s, in);
      decoderun(s, in);
    }
  } catch (const runexit& e) {
    code = e.code;
  }
  // A message that could not reach standard output was reported; the run did not end well.
  if (code == 0 && platform::writefailed()) code = 2;
  return code;
}

}  // namespace vorn::driver
