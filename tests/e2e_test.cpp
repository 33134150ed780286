#include "e2e.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vorn::testing {
namespace {

const std::string notice = "Turns any file into lines of printable text and back again.\n";
const std::string banner = "\nVORN - UU/XX encode/decode - Version 2.0\n" + notice +
                           "\nUsage: VORN -options infile [outfile]\n"
                           "Use: VORN -h for additional help.\n";
const std::string help =
    "VORN - UU/XX encode/decode Version 2.0 - \n" + notice +
    "\nUsage: VORN -options infile [outfile]\n\n"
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
    "\n          -            Standard input as the infile, standard output as the outfile\n"
    "          --           End of the options: every word after it is a name\n"
    "          --name=NAME  The name the begin line carries when encoding\n"
    "          --mode=OCTAL The mode the begin line carries when encoding\n"
    "          --split=SIZE Encode in parts of at most SIZE bytes (k, M, G: 1024s;\n"
    "                       kB, MB, GB: 1000s; at least 4k; mail headers not counted)\n"
    "          --threads=N  Read a large file on N threads (1: one; default: the\n"
    "                       processors up to 8 from 32 MiB)\n"
    "          --quiet      No progress lines\n"
    "          --help       This help screen;  --version  The version\n"
    "\nOptions and the input file MUST be specified.\n\n"
    "Examples: VORN -du file.uue     UUDECODE file.uue\n"
    "          VORN -ex zipfile.zip  XXENCODE zipfile.zip\n\n";

const std::string nobegin = "No 'begin' marker was found in the input file.\n";
const std::string noend = "No 'end' marker was found in the input file.\n";
const std::string nomethod =
    "vorn: say how to encode: u (normal UU), q (quote UU), x (XX) or b (base64), as in -eu; use -h "
    "for help\n";

// "abc" in a whole encoded file, by method letter.
std::string abcfile(char letter, const std::string& name = "ABC") {
  const std::string body = letter == 'x'   ? "1MK7X\n+\n"
                           : letter == 'q' ? "#86)C\n`\n"
                                           : "#86)C\n \n";
  return "begin 644 " + name + "\n" + body + "end\n";
}

// Rows of (arguments, expected exit code, stdout, stderr, files afterwards) in a directory
// that holds the file "in.bin" with the bytes abc.
struct clicase {
  std::string name;
  std::vector<std::string> args;
  int code;
  std::string out;
  std::string err;
  std::set<std::string> files;
};

// clang-format off
const clicase clicases[] = {
    {"noarguments", {}, 5, banner, "", {"in.bin"}},
    {"barehisthebanner", {"h"}, 5, banner, "", {"in.bin"}},
    {"dashh", {"-h"}, 5, help, "", {"in.bin"}},
    {"slashupperh", {"/H"}, 5, help, "", {"in.bin"}},
    {"hx", {"-hx", "in.bin"}, 5, help, "", {"in.bin"}},
    {"xhencodesxx", {"-xh", "in.bin"}, 0, "XXENCODING [in.bin] to [in.XXE]\n", "", {"in.bin", "in.XXE"}},
    {"qencodesquote", {"-q", "in.bin"}, 0, "UUENCODING [in.bin] to [in.UUE]\n", "", {"in.bin", "in.UUE"}},
    {"encodewithoutmethod", {"-e", "in.bin"}, 5, "", nomethod, {"in.bin"}},
    {"protectalone", {"-p", "in.bin"}, 5, "", nomethod, {"in.bin"}},
    {"decodewithoutmethodlooksforthebody", {"-d", "in.bin"}, 3, "", "vorn: in.bin: 1 line read, not a begin line among them\nvorn: in.bin:1: no begin line\n" + nobegin, {"in.bin"}},
    {"longhelp", {"--help", "in.bin"}, 0, help, "", {"in.bin"}},
    {"longversion", {"--version"}, 0, "VORN - UU/XX encode/decode - Version 2.0\ncodec library 3.0\n", "", {"in.bin"}},
    {"unknownlongoption", {"--foo", "in.bin"}, 5, "", "vorn: unknown option --foo; use -h for help\n", {"in.bin"}},
    {"edaanalyzes", {"-eda", "in.bin"}, 3, "", nobegin, {"in.bin"}},
    {"noinputname", {"-eu"}, 1, "", "vorn: no input file; use - for standard input, -h for help\n", {"in.bin"}},
    {"missinginput", {"-eu", "nothere.bin"}, 1, "", "nothere.bin: No such file or directory\n", {"in.bin"}},
    {"directoryasinput", {"-eu", "."}, 1, "", ".: Is a directory\n", {"in.bin"}},
    {"outputnamegiven", {"-ex", "in.bin", "Out.Txt"}, 0, "XXENCODING [in.bin] to [Out.Txt]\n", "", {"in.bin", "Out.Txt"}},
    // No name is ignored: one after the outfile is a usage error, and nothing is done.
    {"nameafteroutfile", {"-ex", "in.bin", "Out.Txt", "extra"}, 5, "", "vorn: one input and one outfile at most: extra would be ignored; with the letter m every name is an input\n", {"in.bin"}},
    {"absolutepathfirst", {"/tmp/in.bin"}, 5, banner, "", {"in.bin"}},
    {"dashwordasaname", {"-eu", "in.bin", "-v"}, 5, "", "vorn: unknown option -v; put -- before a name that starts with -\n", {"in.bin"}},
    {"doubledashendstheoptions", {"-eu", "--", "in.bin", "-v"}, 0, "UUENCODING [in.bin] to [-v]\n", "", {"in.bin", "-v"}},
    {"unknownlongoptionafterthewords", {"-eu", "in.bin", "--fast"}, 5, "", "vorn: unknown option --fast; use -h for help\n", {"in.bin"}},
    {"quiet", {"-eu", "--quiet", "in.bin"}, 0, "", "", {"in.bin", "in.UUE"}},
    {"outputcannotbeopened", {"-eu", "in.bin", "no/such/dir"}, 2, "", "no/such/dir: No such file or directory\n", {"in.bin"}},
    {"fulldisk", {"-eu", "in.bin", "/dev/full"}, 2, "UUENCODING [in.bin] to [/dev/full]\n", "/dev/full: No space left on device\n", {"in.bin"}},
};
// clang-format on

void PrintTo(const clicase& c, std::ostream* os) {
  *os << c.name;
}

class cli : public ::testing::TestWithParam<clicase> {};

TEST_P(cli, row) {
  const clicase& c = GetParam();
  scratch d;
  d.put("in.bin", "abc");
  const runresult r = runvorn(d.dir(), c.args);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(d.files(), c.files);
  EXPECT_EQ(d.get("in.bin"), "abc");
}

INSTANTIATE_TEST_SUITE_P(rows, cli, ::testing::ValuesIn(clicases),
                         [](const auto& p) { return p.param.name; });

TEST(encode, writesbeginlinewithpermissionsandnameastyped) {
  scratch d;
  d.put("abc", "abc");
  ::chmod((d / "abc").c_str(), 0640);
  for (char letter : {'u', 'q', 'x'}) {
    const std::string ext = letter == 'x' ? "XXE" : "UUE";
    const runresult r = runvorn(d.dir(), {std::string("-e") + letter, "abc"});
    ASSERT_EQ(r.code, 0);
    std::string expected = abcfile(letter, "abc");
    expected.replace(6, 3, "640");
    EXPECT_EQ(d.get("abc." + ext), expected) << letter;
  }
}

TEST(encode, protectleavesanexistingoutputalone) {
  scratch d;
  d.put("in.bin", "abc");
  d.put("in.UUE", "precious");
  ::symlink("nowhere", (d / "in.XXE").c_str());
  // Nothing on standard output; the error stream says why nothing was written.
  for (const auto& [opts, out] : {std::pair{"-eup", "in.UUE"}, std::pair{"-pex", "in.XXE"}}) {
    const runresult r = runvorn(d.dir(), {opts, "in.bin"});
    EXPECT_EQ(r.code, 6) << opts;
    EXPECT_EQ(r.out, "") << opts;
    EXPECT_EQ(r.err, "vorn: " + std::string(out) + ": exists; not overwritten\n") << opts;
  }
  EXPECT_EQ(d.get("in.UUE"), "precious");
  EXPECT_FALSE(fs::exists(d / "nowhere"));
}

TEST(encode, nevereitheroverwritesitsowninput) {
  scratch d;
  d.put("X.UUE", "keep me");
  ::symlink("X.UUE", (d / "link.bin").c_str());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-eu", "X.UUE"}, {"-eu", "X.UUE", "link.bin"}}) {
    const runresult r = runvorn(d.dir(), args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
    EXPECT_EQ(d.get("X.UUE"), "keep me");
  }
}

TEST(encode, longnamesandpathsworkwhole) {
  scratch d;
  const std::string dir(200, 'd'), file(200, 'f');
  fs::create_directories(d / dir / dir);
  const std::string path = dir + "/" + dir + "/" + file + ".bin";
  d.put(path, "abc");
  const runresult r = runvorn(d.dir(), {"-eu", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string encoded = d.get(dir + "/" + dir + "/" + file + ".UUE");
  // The folders stay with the sender: the begin line carries the file's own name.
  EXPECT_EQ(encoded.substr(0, 15 + file.size()), "begin 644 " + file + ".bin\n");
}

// Decoding.

struct decodecase {
  std::string name;
  std::string file;  // the encoded file, as "in.txt"
  std::vector<std::string> args;
  int code;
  std::string out;
  std::string err;
  std::string created;  // the file expected besides in.txt ("" for none)
  std::string bytes;    // its contents
};

const std::string prose =
    "From: someone\n"
    "Begin forwarded message:\n"
    "begin\t644 tab.txt\n"
    "beginning of it all\n"
    "BEGIN\n"
    "begin \n"
    "\n";

// clang-format off
const decodecase decodecases[] = {
    {"normal", abcfile('u'), {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [ABC]\n", "", "ABC", "abc"},
    {"quotebodyundernormalletter", abcfile('q'), {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [ABC]\n", "", "ABC", "abc"},
    {"normalbodyunderquoteletter", abcfile('u'), {"-dq", "in.txt"}, 0, "UUDECODING [in.txt] to [ABC]\n", "", "ABC", "abc"},
    {"xx", abcfile('x'), {"-dx", "in.txt"}, 0, "XXDECODING [in.txt] to [ABC]\n", "", "ABC", "abc"},
    {"textbeforeandfalsebeginlines", prose + abcfile('u'), {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [ABC]\n", "", "ABC", "abc"},
    {"uppercasebeginandend", "BEGIN 644 Data.Bin\n#86)C\n \nEND\n", {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [Data.Bin]\n", "", "Data.Bin", "abc"},
    {"crlf", "begin 644 abc\r\n#86)C\r\n \r\nend\r\n", {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    {"namewithspaces", "begin 644 my file.txt \n#86)C\n \nend\n", {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [my file.txt]\n", "", "my file.txt", "abc"},
    {"outputnameoncommandline", abcfile('x'), {"-dx", "in.txt", "Given.bin"}, 0, "XXDECODING [in.txt] to [Given.bin]\n", "", "Given.bin", "abc"},
    {"nobeginline", prose, {"-du", "in.txt"}, 3, "", "vorn: in.txt: 7 lines read, not a begin line among them\nvorn: in.txt:7: no begin line\n" + nobegin, "", ""},
    {"tabafterbegin", "begin\t644 abc\n#86)C\n \nend\n", {"-du", "in.txt"}, 3, "", "vorn: in.txt: 4 lines read, not a begin line among them\nvorn: in.txt:4: no begin line\n" + nobegin, "", ""},
    {"endwithoutnewline", "begin 644 abc\n#86)C\n \nend", {"-du", "in.txt"}, 4, "UUDECODING [in.txt] to [abc]\n", "vorn: in.txt:4: the line after the body is not the end line\n" + noend, "abc", "abc"},
    {"emptylinebeforeend", "begin 644 abc\n#86)C\n \n\nend\n", {"-du", "in.txt"}, 4, "UUDECODING [in.txt] to [abc]\n", "vorn: in.txt:4: the line after the body is not the end line\n" + noend, "abc", "abc"},
    {"endwithtrailingspace", "begin 644 abc\n#86)C\n \nend \n", {"-du", "in.txt"}, 4, "UUDECODING [in.txt] to [abc]\n", "vorn: in.txt:4: the line after the body is not the end line\n" + noend, "abc", "abc"},
    {"bodybreaksoff", "begin 644 abc\nM86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n", {"-du", "in.txt"}, 7,
     // Nothing half-done under the name: what was decoded is kept beside it.
     "UUDECODING [in.txt] to [abc]\n", "vorn: in.txt:2: the body breaks off\nError in Encoded file.\nvorn: abc: incomplete; what was decoded is kept in abc.part\n", "abc.part",
     "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabc"},
    {"nameescapingthefolder", "begin 644 ../../.bashrc\n#86)C\n \nend\n", {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [.bashrc]\n", "", ".bashrc", "abc"},
    {"dosdriveandfolders", "begin 644 C:\\DOS\\PROG.EXE\n#86)C\n \nend\n", {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [PROG.EXE]\n", "", "PROG.EXE", "abc"},
    {"absolutename", "begin 644 /tmp/vorn-absolute-name\n#86)C\n \nend\n", {"-du", "in.txt"}, 0, "UUDECODING [in.txt] to [vorn-absolute-name]\n", "", "vorn-absolute-name", "abc"},
    {"dotdotrefused", "begin 644 ..\n#86)C\n \nend\n", {"-du", "in.txt"}, 2, "", "vorn: ..: not a usable file name\n", "", ""},
    {"folderonlyrefused", "begin 644 sub/\n#86)C\n \nend\n", {"-du", "in.txt"}, 2, "", "vorn: sub/: not a usable file name\n", "", ""},
    {"inputitself", "begin 644 in.txt\n#86)C\n \nend\n", {"-du", "in.txt"}, 2, "", "vorn: in.txt: is the input file itself; it is left untouched\n", "", ""},
    {"fulldisk", abcfile('u'), {"-du", "in.txt", "/dev/full"}, 2, "UUDECODING [in.txt] to [/dev/full]\n", "/dev/full: No space left on device\n", "", ""},
    {"missinginput", "", {"-du", "none.txt"}, 1, "", "none.txt: No such file or directory\n", "", ""},
    {"namelongerthananypath", "begin 644 " + std::string(70000, 'n') + "\n#86)C\n \nend\n", {"-du", "in.txt"}, 2, "",
     std::string(64, 'n') + "...: File name too long\n", "", ""},
    {"longnameinitsline", "begin 644 " + std::string(3000, 'd') + "/" + std::string(200, 'f') + "\n#86)C\n \nend\n", {"-du", "in.txt"}, 0,
     "UUDECODING [in.txt] to [" + std::string(200, 'f') + "]\n", "", std::string(200, 'f'), "abc"},
};
// clang-format on

void PrintTo(const decodecase& c, std::ostream* os) {
  *os << c.name;
}

class decoding : public ::testing::TestWithParam<decodecase> {};

TEST_P(decoding, row) {
  const decodecase& c = GetParam();
  scratch d;
  fs::create_directories(d / "a" / "b");
  const fs::path cwd = d / "a" / "b";
  writefile(cwd / "in.txt", c.file);
  const runresult r = runvorn(cwd, c.args);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  std::set<std::string> expected = {"a", "a/b", "a/b/in.txt"};
  if (!c.created.empty()) expected.insert("a/b/" + c.created);
  EXPECT_EQ(d.files(), expected);
  if (!c.created.empty()) {
    EXPECT_EQ(readfile(cwd / c.created), c.bytes);
  }
  EXPECT_EQ(readfile(cwd / "in.txt"), c.file);
  EXPECT_FALSE(fs::exists("/tmp/vorn-absolute-name"));
}

INSTANTIATE_TEST_SUITE_P(rows, decoding, ::testing::ValuesIn(decodecases),
                         [](const auto& p) { return p.param.name; });

TEST(decode, roundtripthroughthetoolwithmodes) {
  scratch d;
  const unsigned modes[] = {0644, 0600, 0755, 0640, 0444};
  std::string bytes;
  for (size_t n = 0; n <= 200; ++n) {
    bytes.push_back(static_cast<char>(n * 37 + 11));
    for (char letter : {'u', 'q', 'x'}) {
      const unsigned mode = modes[(n + static_cast<size_t>(letter)) % 5];
      fs::remove(d / "F.BIN");
      d.put("F.BIN", bytes);
      ::chmod((d / "F.BIN").c_str(), mode);
      ASSERT_EQ(runvorn(d.dir(), {std::string("-e") + letter, "F.BIN", "enc"}).code, 0);
      fs::remove(d / "F.BIN");
      const runresult r = runvorn(d.dir(), {std::string("-d") + letter, "enc"});
      ASSERT_EQ(r.code, 0) << n << letter << r.err;
      ASSERT_EQ(d.get("F.BIN"), bytes) << n << letter;
      ASSERT_EQ(d.mode("F.BIN"), mode) << n << letter;
    }
  }
}

TEST(decode, largefilesroundtrip) {
  scratch d;
  std::string bytes(3'000'017, '\0');
  unsigned x = 12345;
  for (char& c : bytes) x = x * 1103515245u + 12345u, c = static_cast<char>(x >> 23);
  d.put("BIG", bytes);
  for (char letter : {'u', 'q', 'x'}) {
    ASSERT_EQ(runvorn(d.dir(), {std::string("-e") + letter, "BIG", "big.enc"}).code, 0);
    ASSERT_EQ(runvorn(d.dir(), {std::string("-d") + letter, "big.enc", "back"}).code, 0);
    ASSERT_TRUE(d.get("back") == bytes) << letter;
  }
}

TEST(decode, onlypermissionbitscomefromthefile) {
  scratch d;
  d.put("in.txt", "begin 6755 tool\n#86)C\n \nend\n");
  ASSERT_EQ(runvorn(d.dir(), {"-du", "in.txt"}).code, 0);
  EXPECT_EQ(d.mode("tool"), 0755u);
}

TEST(decode, devicesandfifoskeeptheirpermissions) {
  scratch d;
  d.put("in.txt", "begin 600 x\n#86)C\n \nend\n");
  ::mkfifo((d / "fifo").c_str(), 0644);
  struct stat before {};
  ::stat("/dev/null", &before);
  ASSERT_EQ(runvorn(d.dir(), {"-du", "in.txt", "/dev/null"}).code, 0);
  struct stat after {};
  ::stat("/dev/null", &after);
  if (after.st_mode != before.st_mode) ::chmod("/dev/null", before.st_mode & 07777);
  EXPECT_EQ(after.st_mode, before.st_mode);
  // A reader drains the FIFO so the decode can write to it.
  const pid_t reader = ::fork();
  if (reader == 0) {
    std::string got = readfile(d / "fifo");
    ::_exit(got == "abc" ? 0 : 1);
  }
  EXPECT_EQ(runvorn(d.dir(), {"-du", "in.txt", "fifo"}).code, 0);
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(d.mode("fifo"), 0644u);
}

TEST(decode, protectandoutputnames) {
  scratch d;
  d.put("in.txt", abcfile('u'));
  d.put("ABC", "precious");
  runresult r = runvorn(d.dir(), {"-dup", "in.txt"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn: ABC: exists; not overwritten\n");
  EXPECT_EQ(d.get("ABC"), "precious");
  fs::create_directory(d / "sub");
  r = runvorn(d.dir(), {"-du", "in.txt", "sub/out.bin"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(d.get("sub/out.bin"), "abc");
}

// A method letter that does not fit the body: the failure says what the body reads as and
// which letter decodes it, for every method and form given the wrong letter.
TEST(decode, awrongmethodlettersayswhichonefits) {
  scratch d;
  std::string bytes(3000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  d.put("a.bin", bytes);
  for (const char* enc : {"-eu", "-ex", "-eb"}) {
    const std::string name = std::string("in") + enc[2];
    ASSERT_EQ(runvorn(d.dir(), {enc, "--quiet", "a.bin", name}).code, 0);
  }
  const struct {
    const char* file;
    char right;
    std::vector<const char*> wrong;
  } rows[] = {{"inu", 'u', {"-dx", "-db"}},
              {"inx", 'x', {"-du", "-dq", "-db"}},
              {"inb", 'b', {"-du", "-dq", "-dx"}}};
  for (const auto& row : rows) {
    for (const char* letter : row.wrong) {
      const runresult r = runvorn(d.dir(), {letter, "--quiet", row.file, "out"});
      EXPECT_NE(r.code, 0) << row.file << " " << letter;
      const std::string use =
          std::string("use -d") + row.right + ", or -d to let vorn find the method";
      EXPECT_NE(r.err.find(use), std::string::npos) << row.file << " " << letter << ": " << r.err;
      EXPECT_FALSE(d.has("out")) << row.file << " " << letter;
    }
  }
}

// A run that finds no begin line says first which begin lines it passed over and why.
TEST(decode, nobeginlinenamesthebeginlinesitpassedover) {
  scratch d;
  d.put("in.txt",
        "From: a\n\nbegin-base64 644 x\n*YWJj\n====\nbegin 644 is how it starts\nwith words\n");
  const runresult r = runvorn(d.dir(), {"-d", "in.txt"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err,
            "vorn: in.txt:3: a begin line, but line 4 is not a body line (character '*' (0x2A) is "
            "not of the base64 alphabet)\n"
            "vorn: in.txt:6: a begin line, but line 7 is not a body line (its length does not fit "
            "its count character)\n"
            "vorn: in.txt:7: no begin line\nNo 'begin' marker was found in the input file.\n");
}

}  // namespace
}  // namespace vorn::testing
