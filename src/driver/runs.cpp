#include "driver/runs.hpp"

#include <cerrno>
#include <string>

#include "codec/codec.hpp"
#include "codec/framing.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view errornobeginmarker = "No 'begin' marker was found in the input file.\n";
constexpr std::string_view errornoendmarker = "No 'end' marker was found in the input file.\n";

void openinput(platform::infile& in, const std::string& name, const std::string& shown) {
  if (!in.open(name)) {
    platform::report(shown, errno);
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
class output {
 public:
  explicit output(std::string shown) : shown_(std::move(shown)) {}
  output(const output&) = delete;
  output& operator=(const output&) = delete;
  ~output() {
    if (!open_) return;
    file_.close();
    reportfailure();
  }

  // Creates name or empties it; exit code 2 when it cannot be.
  void open(const std::string& name) {
    if (!file_.open(name)) {
      platform::report(shown_, errno);
      endrun(2);
    }
    open_ = true;
  }
  platform::outfile& file() { return file_; }
  // Ends the run with exit code 2 when a write failed.
  void check() {
    if (!file_.failed()) return;
    reportfailure();
    endrun(2);
  }
  // Flushes and closes; exit code 2 when a write failed.
  void close() {
    open_ = false;
    if (!file_.close()) {
      reportfailure();
      endrun(2);
    }
  }

 private:
  void reportfailure() {
    if (!file_.failed() || reported_) return;
    reported_ = true;
    platform::report(shown_, file_.error());
  }

  std::string shown_;
  platform::outfile file_;
  bool open_ = false;
  bool reported_ = false;
};

codec::beginline findbeginline(platform::textin& text, const std::string& inshown) {
  codec::beginline begin;
  if (!codec::findbeginline(text, begin)) {
    reportreadfailure(text.source(), inshown);
    platform::complain(errornobeginmarker);
    endrun(3);
  }
  return begin;
}

void checkendline(platform::textin& text, const std::string& inshown) {
  if (!codec::checkendline(text)) {
    reportreadfailure(text.source(), inshown);
    platform::complain(errornoendmarker);
    endrun(4);
  }
}

}  // namespace

void abortifexist(const std::string& path) {
  if (platform::pathexists(path)) endrun(6);
}

void encoderun(const settings& s, std::string_view progress) {
  const std::string inshown = uppercase(s.inname), outshown = uppercase(s.outname);
  platform::infile in;
  openinput(in, s.inname, inshown);
  if (s.fileprotect) abortifexist(s.outname);
  refuseinputasoutput(in, s.outname, outshown);
  output out(outshown);
  out.open(s.outname);
  platform::say(std::string(progress) + " [" + inshown + "] to [" + outshown + "]\n");
  out.file().write(codec::formatbeginline(platform::permissionbits(in.fd()), inshown));
  const codec::status st = codec::encode(in, out.file(), s.method);
  out.check();
  if (st == codec::status::inputfailed) {
    reportreadfailure(in, inshown);
    endrun(1);
  }
  out.file().write(codec::endline);
  out.close();
}

void decoderun(const settings& s, std::string_view progress) {
  const std::string inshown = uppercase(s.inname);
  platform::infile in;
  openinput(in, s.inname, inshown);
  platform::textin text(in);
  const codec::beginline begin = findbeginline(text, inshown);

  std::string name, shown;
  if (s.outfilenamegiven) {
    name = s.outname;
    shown = uppercase(s.outname);
  } else {
    // The name in the file is outside input: it may name the file, never the folder.
    name = shown = codec::localname(begin.name);
    if (begin.truncated) {
      platform::report(begin.name.substr(0, 64) + "...", ENAMETOOLONG);
      endrun(2);
    }
    if (name.empty()) {
      platform::complain(begin.name + ": not a usable file name\n");
      endrun(2);
    }
  }
  if (s.fileprotect) abortifexist(name);
  refuseinputasoutput(in, name, shown);
  output out(shown);
  out.open(name);
  // Only permission bits, never setuid, setgid or sticky; a failure here is not fatal.
  (void)platform::applypermissions(out.file().fd(), begin.mode);
  platform::say(std::string(progress) + " [" + inshown + "] to [" + shown + "]\n");
  const codec::result r = codec::decode(text, out.file(), s.method);
  out.check();
  if (r.code == codec::status::brokeoff) {
    reportreadfailure(in, inshown);
    platform::say("Error in Encoded file.\n");
    endrun(7);
  }
  checkendline(text, inshown);
  out.close();
}

void analyzerun(settings& s) {
  const std::string inshown = uppercase(s.inname);
  platform::infile in;
  openinput(in, s.inname, inshown);
  platform::textin text(in);
  const codec::beginline begin = findbeginline(text, inshown);
  platform::say("Encoded filename is: " + begin.name + "\n");
  const codec::analysis a = codec::analyze(text);
  if (a.found == codec::method::normaluu)
    platform::say("UUENCODING Detected.  (Use: -du to decode)\n");
  if (a.found == codec::method::xx) platform::say("XXENCODING Detected.  (Use: -dx to decode)\n");
  if (a.code == codec::status::toosmall) {
    platform::say("File too small to determine encoding type.\n");
    endrun(7);
  }
  if (a.code != codec::status::done) {
    reportreadfailure(in, inshown);
    platform::say("An empty line was encountered.\n");
    endrun(7);
  }
  s.method = a.found;
  checkendline(text, inshown);
  s.op = operation::decode;
  const int key = platform::askkey("Do you want to decode now? (Y to proceed, N to quit):");
  platform::say("\n");
  if (key != 'y' && key != 'Y') endrun(5);
}

int vornmain(int argc, const char* const* argv) {
  platform::guardstandardfds();
  int code = 0;
  try {
    settings s = parse(argc, argv);
    // Each block tests the settings afresh: the analyze run sets the method and the operation
    // for the decode blocks after it.
    const auto isuu = [&s] {
      return s.method == codec::method::normaluu || s.method == codec::method::quoteuu;
    };
    const auto isxx = [&s] { return s.method == codec::method::xx; };
    if (s.op == operation::encode && isxx()) encoderun(s, "XXENCODING");
    if (s.op == operation::encode && isuu()) encoderun(s, "UUENCODING");
    if (s.op == operation::analyze) analyzerun(s);
    if (s.op == operation::decode && isxx()) decoderun(s, "XXDECODING");
    if (s.op == operation::decode && isuu()) decoderun(s, "UUDECODING");
  } catch (const runexit& e) {
    code = e.code;
  }
  // A message that could not reach standard output was reported; the run did not end well.
  if (code == 0 && platform::writefailed()) code = 2;
  return code;
}

}  // namespace vorn::driver
