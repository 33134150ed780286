#include "driver/cli.hpp"

#include <string>

#include "platform/console.hpp"

namespace vorn::driver {

namespace {

// A plain line about the program, shown under the first line of both screens.
constexpr std::string_view noticeline =
    "Turns any file into lines of printable text and back again.\n";

// The banner's first line: the program's name and version, which --version prints alone.
std::string versionline(std::string_view program) {
  return std::string(program) + " - UU/XX encode/decode - Version 2.0\n";
}

}  // namespace

void obanner(std::string_view program) {
  std::string p(program);
  platform::say("\n" + versionline(p) + std::string(noticeline) + "\n" + "Usage: " + p +
                " -options infile [outfile]\n" + "Use: " + p + " -h for additional help.\n");
  endrun(exitcode::usage);
}

void showhelp(std::string_view program, exitcode code) {
  std::string p(program);
  platform::say(p + " - UU/XX encode/decode Version 2.0 - \n" + std::string(noticeline) + "\n" +
                "Usage: " + p + " -options infile [outfile]\n\n" +
                "Options:  e|d|a  Encode / Decode / Analyze \n"
                "          u|q|x  Normal UUENCODE / Quote UUENCODE / XXENCODE \n"
                "          a      Analyze file and determine encoding method.\n"
                "          p      Prevent overwriting existing files.\n"
                "          h      This help screen\n"
                "\nOptions and the input file MUST be specified.\n\n" +
                "Examples: " + p + " -du file.uue     UUDECODE file.uue\n" + "          " + p +
                " -ex zipfile.zip  XXENCODE zipfile.zip\n\n");
  endrun(code);
}

namespace {

[[noreturn]] void usageline(std::string_view text) {
  platform::complain(std::string(programname) + ": " + std::string(text) + "\n");
  endrun(exitcode::usage);
}

// The long options: the two that every command-line tool answers, and nothing else.
void longoption(std::string_view option) {
  if (option == "--help") showhelp(programname, exitcode::done);
  if (option == "--version") {
    platform::say(versionline(programname));
    endrun(exitcode::done);
  }
  usageline("unknown option " + shownname(option) + "; use -h for help");
}

}  // namespace

std::string uppercase(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string shownname(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      shown += c;
      continue;
    }
    shown += '\\';
    shown += static_cast<char>('0' + (u >> 6));
    shown += static_cast<char>('0' + ((u >> 3) & 7u));
    shown += static_cast<char>('0' + (u & 7u));
  }
  return shown;
}

std::string carriedname(std::string_view inname) {
  if (inname == "-") return "-";
  std::string name(codec::lastcomponent(inname));
  // A line break cannot stand in the begin line: it would end it and start the body there.
  for (char& c : name)
    if (c == '\n' || c == '\r') c = '_';
  return name;
}

std::string derivename(std::string_view inname, std::string_view extension) {
  size_t part = inname.size() - codec::lastcomponent(inname).size();
  while (part < inname.size() && inname[part] == '.') ++part;
  const size_t dot = inname.find('.', part);
  std::string name(inname.substr(0, dot));
  name += extension;
  return name;
}

settings parse(int argc, const char* const* argv) {
  settings s;
  if (argc <= 0) obanner(programname);
  const std::string_view options = argc >= 2 ? argv[1] : "";
  if (options.empty() || (options[0] != '-' && options[0] != '/')) obanner(programname);
  if (options.starts_with("--")) longoption(options);
  if (options.size() >= 2 && (options[1] == 'h' || options[1] == 'H')) showhelp(programname);
  if (argc < 2) obanner(programname);

  for (char letter : uppercase(options.substr(1))) {
    switch (letter) {
      case 'E': s.op = operation::encode; break;
      case 'D': s.op = operation::decode; break;
      case 'A': s.op = operation::analyze; break;
      case 'U': s.method = codec::method::normaluu, s.extension = ".UUE"; break;
      case 'Q': s.method = codec::method::quoteuu, s.extension = ".UUE"; break;
      case 'X': s.method = codec::method::xx, s.extension = ".XXE"; break;
      case 'B': s.method = codec::method::base64, s.extension = ".B64"; break;
      case 'P': s.fileprotect = true; break;
      case 'C': s.everyfile = true; break;
      default: break;  // other letters are ignored without a message
    }
  }

  s.inname = argc >= 3 ? argv[2] : "";
  if (argc >= 4) {
    s.outname = argv[3];
    s.outfilenamegiven = true;
  } else {
    s.outname = s.instdin() ? "-" : derivename(s.inname, s.extension);
  }
  // Encoding needs its method; decoding can find it, the analysis tells it.
  if (s.op == operation::encode && s.method == codec::method::none)
    usageline(
        "say how to encode: u (normal UU), q (quote UU), x (XX) or b (base64), as in -eu; use -h "
        "for help");
  return s;
}

}  // namespace vorn::driver
