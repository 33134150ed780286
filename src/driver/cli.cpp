#include "driver/cli.hpp"

#include <string>
#include <unordered_map>

#include "codec/methods.hpp"
#include "driver/failures.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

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
                "          b      BASE64 (begin-base64 ... ====, MIME attachments)\n"
                "          y      YENC (=ybegin ... =yend, size and CRC-32 checked)\n"
                "          a      Analyze file and determine encoding method.\n"
                "          t      List every file of the input and test it; nothing is written.\n"
                "          p      Prevent overwriting existing files.\n"
                "          c      Decode every file of the input, not only the first.\n"
                "          m      Every name is an input (no outfile); decoding joins them.\n"
                "          h      This help screen\n"
                "\n          -            Standard input as the infile, standard output as "
                "the outfile\n"
                "          --           End of the options: every word after it is a name\n"
                "          --name=NAME  The name the begin line carries when encoding\n"
                "          --mode=OCTAL The mode the begin line carries when encoding\n"
                "          --split=SIZE Encode in parts of at most SIZE bytes (k, M, G: 1024s;\n"
                "                       kB, MB, GB: 1000s; at least 4k; mail headers not counted)\n"
                "          --threads=N  Read a large file on N threads (1: one; default: the\n"
                "                       processors up to 8 from 32 MiB)\n"
                "          --quiet      No progress lines\n"
                "          --help       This help screen;  --version  The version\n"
                "\nOptions and the input file MUST be specified.\n\n" +
                "Examples: " + p + " -du file.uue     UUDECODE file.uue\n" + "          " + p +
                " -ex zipfile.zip  XXENCODE zipfile.zip\n\n");
  endrun(code);
}

namespace {

[[noreturn]] void usageline(std::string_view text) {
  tell(std::string(text) + "\n");
  endrun(exitcode::usage);
}

// The size --split takes: bytes, or with k or M 1024 or 1048576 of them, at least 4k; 0 for
// anything else.
std::uint64_t splitsize(std::string_view text) {
  // As coreutils split reads sizes: k (or K), M, G count 1024s, kB, MB, GB 1000s.
  struct suffix {
    std::string_view text;
    std::uint64_t unit;
  };
  static constexpr suffix suffixes[] = {
      {"kB", 1000}, {"MB", 1000 * 1000}, {"GB", 1000000000},       {"k", 1024},
      {"K", 1024},  {"M", 1024 * 1024},  {"G", 1024 * 1024 * 1024}};
  std::uint64_t unit = 1;
  for (const suffix& x : suffixes) {
    if (!text.ends_with(x.text)) continue;
    unit = x.unit;
    text.remove_suffix(x.text.size());
    break;
  }
  if (text.empty() || text.size() > 12) return 0;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > UINT64_MAX / unit) return 0;
  n *= unit;
  return n >= 4096 ? n : 0;
}

// The long options: the two that every command-line tool answers, and those of a run.
void longoption(std::string_view option, options& s) {
  if (option == "--help") showhelp(programname, exitcode::done);
  if (option == "--version") {
    // The tool's own version line, then the codec library's, which has versions of its own.
    platform::say(versionline(programname) + "codec library " + codec::libraryversion() + "\n");
    endrun(exitcode::done);
  }
  if (option == "--quiet") {
    s.quiet = true;
    return;
  }
  if (option.starts_with("--name=")) {
    s.carried = option.substr(7);
    s.carriedgiven = true;
    return;
  }
  if (option.starts_with("--mode=")) {
    const std::string_view digits = option.substr(7);
    unsigned mode = 0;
    for (char c : digits) {
      if (c < '0' || c > '7' || mode > 07777)
        usageline("--mode takes octal digits, as in --mode=644");
      mode = mode << 3 | static_cast<unsigned>(c - '0');
    }
    if (digits.empty() || mode > 07777) usageline("--mode takes octal digits, as in --mode=644");
    s.mode = mode & 0777u;
    s.modegiven = true;
    return;
  }
  if (option.starts_with("--split=")) {
    s.split = splitsize(option.substr(8));
    if (s.split == 0)
      usageline(
          "--split takes a size of at least 4k (k, M, G count 1024s; kB, MB, GB 1000s), as in "
          "--split=950kB");
    return;
  }
  if (option.starts_with("--threads=")) {
    const std::string_view digits = option.substr(10);
    unsigned n = 0;  // stays 0, and is refused, unless the value is 1 to 4 digits
    if (digits.size() <= 4 && digits.find_first_not_of("0123456789") == std::string_view::npos)
      for (char c : digits) n = n * 10 + static_cast<unsigned>(c - '0');
    if (n == 0 || n > 1024)
      usageline("--threads takes a number of threads from 1 to 1024, as in --threads=4");
    s.threads = n;
    return;
  }
  usageline("unknown option " + shownname(option) + "; use -h for help");
}

// An options word: "-" and letters, or "/" and letters only (so an absolute path is a name).
bool isoptionsword(std::string_view word) {
  if (word.size() < 2) return false;
  if (word[0] == '-') return word[1] != '-';
  if (word[0] != '/') return false;
  for (char c : word.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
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
  const auto escape = [&shown](unsigned char u) {
    shown += '\\';
    shown += static_cast<char>('0' + (u >> 6));
    shown += static_cast<char>('0' + ((u >> 3) & 7u));
    shown += static_cast<char>('0' + (u & 7u));
  };
  for (size_t i = 0; i < name.size();) {
    const auto u = static_cast<unsigned char>(name[i]);
    if (u < 0x80) {
      if (u < 0x20 || u == 0x7F) {
        escape(u);
      } else if (u == '\\') {
        // So an escape shown is never a name's own backslash and digits.
        shown += "\\\\";
      } else {
        shown += name[i];
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence stays as it is, unless it is a C1 control (U+0080 to U+009F), which a
    // terminal obeys as it obeys ESC [; so does a lone byte 0x80 to 0x9F on an 8-bit terminal.
    const size_t length = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 1;
    std::uint32_t code = u & (0x7Fu >> length);
    size_t n = 1;
    while (n < length && i + n < name.size() &&
           (static_cast<unsigned char>(name[i + n]) & 0xC0) == 0x80)
      code = code << 6 | (static_cast<unsigned char>(name[i + n++]) & 0x3Fu);
    const bool sequence = length > 1 && n == length;
    if (!sequence) {
      if (u <= 0x9F) {
        escape(u);
      } else {
        shown += name[i];
      }
      ++i;
      continue;
    }
    // Invisible format characters (zero widths, marks and overrides of direction, the byte
    // order mark) make a name read as another: "invoice\u202Efdp.exe" shows as ending in .pdf.
    const bool invisible = (code >= 0x200B && code <= 0x200F) ||
                           (code >= 0x202A && code <= 0x202E) ||
                           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
    for (size_t k = 0; k < n; ++k) {
      if ((code >= 0x80 && code <= 0x9F) || invisible) {
        escape(static_cast<unsigned char>(name[i + k]));
      } else {
        shown += name[i + k];
      }
    }
    i += n;
  }
  return shown;
}

std::string carriedname(std::string_view inname) {
  if (inname == "-") return "-";
  return withoutlinebreaks(codec::lastcomponent(inname));
}

std::string withoutlinebreaks(std::string_view name) {
  std::string carried(name);
  for (char& c : carried)
    if (c == '\n' || c == '\r') c = '_';
  return carried;
}

std::string derivename(std::string_view inname, std::string_view extension) {
  size_t part = inname.size() - codec::lastcomponent(inname).size();
  while (part < inname.size() && inname[part] == '.') ++part;
  const size_t dot = inname.find('.', part);
  std::string name(inname.substr(0, dot));
  name += extension;
  return name;
}

namespace {

// Where the search for each name stopped last: a number found taken stays taken within the
// run (files are only added), so thousands of files of one name cost one look each, not
// one per file before them.
thread_local std::unordered_map<std::string, std::uint64_t> nextfree;

}  // namespace

std::string freename(const std::string& name, const std::set<std::string>& taken,
                     const std::string& folder) {
  std::uint64_t& n = nextfree.try_emplace(name, 1).first->second;
  for (;; ++n) {
    std::string other = name + "." + std::to_string(n);
    if (taken.count(other) == 0 && !platform::pathexists(infolder(folder, other))) return other;
  }
}

void forgetfreenames() {
  nextfree.clear();
}

std::string infolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

options parse(int argc, const char* const* argv) {
  options s;
  if (argc <= 1) obanner(programname);
  // Long options anywhere before "--"; the first other word is the options word, the rest
  // are names. After "--" every word is a name.
  std::vector<std::string_view> words;
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view w = argv[i];
    if (!ended && w == "--") {
      ended = true;
      continue;
    }
    if (!ended && w.starts_with("--")) {
      longoption(w, s);
      continue;
    }
    // A word that starts as an option where a name belongs is one this tool does not know:
    // never a file to create.
    if (!ended && !words.empty() && w.size() > 1 && w[0] == '-')
      usageline("unknown option " + shownname(w) + "; put -- before a name that starts with -");
    words.push_back(w);
  }
  if (words.empty() || !isoptionsword(words[0])) obanner(programname);
  const std::string_view letters = words[0];
  if (letters[1] == 'h' || letters[1] == 'H') showhelp(programname);

  for (char letter : uppercase(letters.substr(1))) {
    switch (letter) {
      case 'E': s.op = operation::encode; break;
      case 'D': s.op = operation::decode; break;
      case 'A': s.op = operation::analyze; break;
      case 'T': s.op = operation::list; break;
      case 'U':
      case 'Q':
      case 'X':
      case 'B':
      case 'Y':
        s.method = codec::byletter(letter)->m;
        s.extension = codec::byletter(letter)->extension;
        break;
      case 'P': s.fileprotect = true; break;
      case 'C': s.decodeeveryfile = true; break;
      case 'M': s.namesareinputs = true; break;
      default: break;  // other letters are ignored without a message
    }
  }
  // Encoding needs its method; decoding can find it, the analysis tells it.
  if (s.op == operation::encode && s.method == codec::method::none)
    usageline(
        "say how to encode: u (normal UU), q (quote UU), x (XX) or b (base64), as in -eu; use -h "
        "for help");

  // A listing reads every file of the input.
  if (s.op == operation::list) s.decodeeveryfile = true;
  if (s.split > 0 && s.op != operation::encode)
    usageline("--split is for encoding; decoding joins the parts by itself");

  const std::vector<std::string_view> names(words.begin() + 1, words.end());
  if (names.empty()) {
    tell("no input file; use - for standard input, -h for help\n");
    endrun(exitcode::input);
  }
  if (s.namesareinputs) {
    // Every name is an input; decoding reads them as one text and decodes every file in it.
    if (s.op == operation::analyze)
      usageline("the analysis reads one input; m is for encoding and decoding");
    s.innames.assign(names.begin(), names.end());
    s.decodeeveryfile = s.decodeeveryfile || s.op == operation::decode || s.op == operation::list;
  } else if (s.op == operation::list && names.size() > 1) {
    usageline("the listing writes nothing and takes no outfile: " + shownname(names[1]) +
              " would be ignored; with the letter m every name is an input");
  } else if (names.size() > 2) {
    usageline("one input and one outfile at most: " + shownname(names[2]) +
              " would be ignored; with the letter m every name is an input");
  }
  s.inname = names[0];
  if (!s.namesareinputs && names.size() == 2) {
    s.outfile = s.encodename = names[1];
    s.outfilenamegiven = true;
  } else {
    s.encodename = s.instdin() ? "-" : derivename(s.inname, s.extension);
  }
  return s;
}

}  // namespace vorn::driver
