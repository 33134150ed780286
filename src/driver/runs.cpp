#include "driver/runs.hpp"

#include <cerrno>
#include <string>

#include "codec/codec.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view errornobeginmarker = "No 'begin' marker was found in the input file.\n";
constexpr std::string_view errornoendmarker = "No 'end' marker was found in the input file.\n";

// How much of a line the begin-line search keeps: far beyond any real path.
constexpr size_t beginlinekeep = 64 * 1024;

bool isblank(char c) {
  return c == ' ' || c == '\t';
}

bool startswithnocase(std::string_view text, std::string_view lowerprefix) {
  if (text.size() < lowerprefix.size()) return false;
  for (size_t i = 0; i < lowerprefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerprefix[i]) return false;
  }
  return true;
}

std::string octal(unsigned v) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (v & 7u)));
    v >>= 3;
  } while (v != 0);
  return digits;
}

void openinput(platform::infile& in, const std::string& name, const std::string& shown) {
  if (!in.open(name, shown)) {
    platform::report(shown, errno);
    platform::exitprocess(1);
  }
}

// Creating the output must never destroy the input before it has been read.
void refuseinputasoutput(const platform::infile& in, const std::string& name,
                         const std::string& shown) {
  if (platform::samefile(in.fd(), name)) {
    platform::complain(shown + ": is the input file itself; it is left untouched\n");
    platform::exitprocess(2);
  }
}

void openoutput(platform::outfile& out, const std::string& name, const std::string& shown) {
  if (!out.open(name, shown)) {
    platform::report(shown, errno);
    platform::exitprocess(2);
  }
}

void closeoutput(platform::outfile& out) {
  if (!out.close()) platform::exitprocess(2);
}

}  // namespace

bool parsebeginline(const platform::textline& line, beginline& out) {
  const std::string& h = line.head;
  if (!startswithnocase(h, "begin ")) return false;
  size_t i = 6;
  while (i < h.size() && isblank(h[i])) ++i;
  const size_t digits = i;
  unsigned mode = 0;
  for (; i < h.size() && h[i] >= '0' && h[i] <= '7'; ++i)
    mode = ((mode << 3) | static_cast<unsigned>(h[i] - '0')) & 0xFFFFu;
  if (i == digits) return false;
  while (i < h.size() && isblank(h[i])) ++i;
  size_t end = h.size();
  while (end > i && isblank(h[end - 1])) --end;
  if (end == i) return false;
  out.mode = mode;
  out.name = h.substr(i, end - i);
  out.truncated = line.truncated();
  return true;
}

beginline findbeginline(platform::textin& in) {
  platform::textline line;
  beginline found;
  while (in.readline(line, beginlinekeep))
    if (parsebeginline(line, found)) return found;
  platform::complain(errornobeginmarker);
  platform::exitprocess(3);
}

void checkendline(platform::textin& in) {
  platform::textline line;
  if (!in.readline(line, 4) || !line.newline || line.length != 3 ||
      !startswithnocase(line.head, "end")) {
    platform::complain(errornoendmarker);
    platform::exitprocess(4);
  }
}

std::string localname(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto isletter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (last.size() >= 2 && last[1] == ':' && isletter(last[0])) last.erase(0, 2);
  if (last == "." || last == ".." || last.find('\0') != std::string::npos) return {};
  return last;
}

void encoderun(const settings& s, std::string_view progress) {
  const std::string inshown = uppercase(s.inname), outshown = uppercase(s.outname);
  platform::infile in;
  openinput(in, s.inname, inshown);
  if (s.fileprotect) platform::abortifexist(s.outname);
  refuseinputasoutput(in, s.outname, outshown);
  platform::outfile out;
  openoutput(out, s.outname, outshown);
  platform::say(std::string(progress) + " [" + inshown + "] to [" + outshown + "]\n");
  out.write("begin " + octal(platform::permissionbits(in.fd())) + " " + inshown + "\n");
  codec::encode(in, out, s.method);
  if (in.failed()) platform::exitprocess(1);
  out.write("end\n");
  closeoutput(out);
}

void decoderun(const settings& s, std::string_view progress) {
  const std::string inshown = uppercase(s.inname);
  platform::infile in;
  openinput(in, s.inname, inshown);
  platform::textin text(in);
  const beginline begin = findbeginline(text);

  std::string name, shown;
  if (s.outfilenamegiven) {
    name = s.outname;
    shown = uppercase(s.outname);
  } else {
    // The name in the file is outside input: it may name the file, never the folder.
    name = shown = localname(begin.name);
    if (begin.truncated) {
      platform::report(begin.name.substr(0, 64) + "...", ENAMETOOLONG);
      platform::exitprocess(2);
    }
    if (name.empty()) {
      platform::complain(begin.name + ": not a usable file name\n");
      platform::exitprocess(2);
    }
  }
  if (s.fileprotect) platform::abortifexist(name);
  refuseinputasoutput(in, name, shown);
  platform::outfile out;
  openoutput(out, name, shown);
  // Only permission bits, never setuid, setgid or sticky; a failure here is not fatal.
  (void)platform::applypermissions(out.fd(), begin.mode);
  platform::say(std::string(progress) + " [" + inshown + "] to [" + shown + "]\n");
  codec::decode(text, out, s.method);
  checkendline(text);
  closeoutput(out);
}

void analyzerun(settings& s) {
  const std::string inshown = uppercase(s.inname);
  platform::infile in;
  openinput(in, s.inname, inshown);
  platform::textin text(in);
  const beginline begin = findbeginline(text);
  platform::say("Encoded filename is: " + begin.name + "\n");
  s.method = codec::analyze(text);
  checkendline(text);
  s.op = operation::decode;
  const int key = platform::askkey("Do you want to decode now? (Y to proceed, N to quit):");
  platform::say("\n");
  if (key != 'y' && key != 'Y') platform::exitprocess(5);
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
  } catch (const platform::processexit& e) {
    code = e.code;
  }
  if (code == 0 && platform::writefailed()) code = 2;
  return code;
}

}  // namespace vorn::driver
