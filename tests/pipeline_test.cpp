#include <fcntl.h>
// vorn as a filter: "-" for the standard streams, data alone on standard output, the method
// found by the decoder itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace vorn::testing {
namespace {

// "abc" in a whole encoded file, by method letter.
std::string abcfile(char letter, const std::string& name) {
  const std::string body = letter == 'x'   ? "1MK7X\n+\n"
                           : letter == 'q' ? "#86)C\n`\n"
                                           : "#86)C\n \n";
  return "begin 644 " + name + "\n" + body + "end\n";
}

// 60 bytes of "v" (0x76 0x76 0x76 is the group "=G9V"): a full first line, which the
// analysis needs, and a line of 15.
std::string groups(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "=G9V";
  return s;
}
const std::string sixty(60, 'v');
const std::string sixtyuu = "begin 644 v\nM" + groups(15) + "\n/" + groups(5) + "\n \nend\n";

const std::string unrecognised =
    "The encoding method is not recognisable; give it: -du (normal UU), -dq (quote UU) or -dx "
    "(XX).\n";

struct pipecase {
  std::string name;
  std::vector<std::string> args;
  std::string input;  // standard input, through a pipe
  std::string file;   // in.txt ("" for none); in.bin always holds abc
  int code;
  std::string out, err;
  std::string created;  // a file expected besides in.bin and in.txt ("" for none)
  std::string bytes;
};

// clang-format off
const pipecase pipecases[] = {
    {"encodeu", {"-eu", "-", "-"}, "abc", "", 0, abcfile('u', "-"), "UUENCODING [-] to [-]\n", "", ""},
    {"encodeq", {"-eq", "-", "-"}, "abc", "", 0, abcfile('q', "-"), "UUENCODING [-] to [-]\n", "", ""},
    {"encodexwithoutoutfile", {"-ex", "-"}, "abc", "", 0, abcfile('x', "-"), "XXENCODING [-] to [-]\n", "", ""},
    {"encodefiletostdout", {"-eu", "in.bin", "-"}, "", "", 0, abcfile('u', "in.bin"), "UUENCODING [in.bin] to [-]\n", "", ""},
    {"encodetodevstdout", {"-eu", "in.bin", "/dev/stdout"}, "", "", 0, abcfile('u', "in.bin"), "UUENCODING [in.bin] to [/dev/stdout]\n", "", ""},
    {"decodeu", {"-du", "-", "-"}, abcfile('u', "abc"), "", 0, "abc", "UUDECODING [-] to [-]\n", "", ""},
    {"decodeq", {"-dq", "-", "-"}, abcfile('q', "abc"), "", 0, "abc", "UUDECODING [-] to [-]\n", "", ""},
    {"decodex", {"-dx", "-", "-"}, abcfile('x', "abc"), "", 0, "abc", "XXDECODING [-] to [-]\n", "", ""},
    {"decodestdintoitsname", {"-du", "-"}, abcfile('u', "abc"), "", 0, "UUDECODING [-] to [abc]\n", "", "abc", "abc"},
    {"dashinbeginline", {"-du", "in.txt"}, "", abcfile('u', "-"), 0, "abc", "UUDECODING [in.txt] to [-]\n", "", ""},
    {"devstdoutinbeginline", {"-dx", "in.txt"}, "", abcfile('x', "/dev/stdout"), 0, "abc", "XXDECODING [in.txt] to [/dev/stdout]\n", "", ""},
    {"protectdoesnotapplytostdout", {"-dup", "in.txt", "-"}, "", abcfile('u', "in.bin"), 0, "abc", "UUDECODING [in.txt] to [-]\n", "", ""},
    {"findsuu", {"-d", "-", "-"}, abcfile('q', "abc"), "", 0, "abc", "UUDECODING [-] to [-]\n", "", ""},
    {"findsxx", {"-d", "-", "-"}, abcfile('x', "abc"), "", 0, "abc", "XXDECODING [-] to [-]\n", "", ""},
    {"findsxxintoitsname", {"-d", "in.txt"}, "", "Hello,\n\n" + abcfile('x', "abc") + "-- \nme\n", 0, "XXDECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    {"fitsneither", {"-d", "in.txt"}, "", "begin 644 abc\nM" + std::string(59, '!') + "a\n \nend\n", 7, "", "vorn: in.txt:1: the body fits no method\n" + unrecognised, "", ""},
    // A begin line that no body line follows is prose: the search goes on after it.
    {"prosebeginline", {"-d", "in.txt"}, "", "begin 644 abc\nhello world\nend\n", 3, "", "vorn: in.txt:1: a begin line, but line 2 is not a body line (its length does not fit its count character)\nvorn: in.txt:3: no begin line\nNo 'begin' marker was found in the input file.\n", "", ""},
    // The refusal is a failure's message: on the error stream, after the analysis lines.
    {"analyzestream", {"-a", "-"}, sixtyuu, "", 5,
     "Encoded filename is: v\nUUENCODING Detected.  (Use: -du to decode)\n",
     "vorn: A stream cannot be decoded after it has been analysed; -d finds the method itself.\n", "", ""},
    {"analyzefileintostdout", {"-a", "in.txt", "-"}, "y", sixtyuu, 0, sixty,
     "Encoded filename is: v\nUUENCODING Detected.  (Use: -du to decode)\n"
     "Do you want to decode now? (Y to proceed, N to quit):\nUUDECODING [in.txt] to [-]\n", "", ""},
    {"analyzedashinbeginline", {"-a", "in.txt"}, "y", "begin 644 -" + sixtyuu.substr(sixtyuu.find('\n')), 0, sixty,
     "Encoded filename is: -\nUUENCODING Detected.  (Use: -du to decode)\n"
     "Do you want to decode now? (Y to proceed, N to quit):\nUUDECODING [in.txt] to [-]\n", "", ""},
    {"analyzedevstdoutinbeginline", {"-a", "in.txt"}, "y", "begin 644 /dev/stdout" + sixtyuu.substr(sixtyuu.find('\n')), 0, sixty,
     "Encoded filename is: /dev/stdout\nUUENCODING Detected.  (Use: -du to decode)\n"
     "Do you want to decode now? (Y to proceed, N to quit):\nUUDECODING [in.txt] to [/dev/stdout]\n", "", ""},
    // 41 04 10 and 13 zero bytes under normal UU, the trailing spaces stripped by mail.
    {"findsstrippeduu", {"-d", "-", "-"}, "begin 644 z\n00000\n\nend\n", "", 0, "A\x04\x10" + std::string(13, '\0'),
     "UUDECODING [-] to [-]\nvorn: -: read short lines as stripped of trailing blanks\n", "", ""},
};
// clang-format on

void PrintTo(const pipecase& c, std::ostream* os) {
  *os << c.name;
}

class pipeline : public ::testing::TestWithParam<pipecase> {};

TEST_P(pipeline, row) {
  const pipecase& c = GetParam();
  runoptions o;
  o.input = c.input;
  // The analysis reads its key from a file; everything else from a pipe.
  o.pipeinput = c.args[0] != "-a" || c.args[1] == "-";
  o.inchild = [] { ::umask(022); };
  checkfolderrun({c.args, c.file, c.code, c.out, c.err, c.created, c.bytes}, o);
}

INSTANTIATE_TEST_SUITE_P(rows, pipeline, ::testing::ValuesIn(pipecases),
                         [](const auto& p) { return p.param.name; });

TEST(pipeline, roundtripsthroughpipesforeverymethod) {
  scratch d;
  for (size_t n : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 47u, 100u, 4096u, 300001u}) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + n);
    for (const char* letter : {"u", "q", "x"}) {
      runoptions o;
      o.pipeinput = true;
      o.input = bytes;
      const runresult encoded = runvorn(d.dir(), {std::string("-e") + letter, "-", "-"}, o);
      ASSERT_EQ(encoded.code, 0) << n << letter;
      o.input = encoded.out;
      const runresult decoded = runvorn(d.dir(), {"-d", "-", "-"}, o);
      ASSERT_EQ(decoded.code, 0) << n << letter << decoded.err;
      ASSERT_TRUE(decoded.out == bytes) << n << letter;
    }
  }
  EXPECT_TRUE(d.files().empty());
}

// Standard input as the infile of the analysis can never be read again for the decode, even
// when it is a file; the key would come from the data itself.
TEST(pipeline, analyzestdinfileneverreadsthekeyfromthedata) {
  scratch d;
  runoptions o;
  o.input = sixtyuu + std::string(512 * 1024, 'y');
  const runresult r = runvorn(d.dir(), {"-a", "-"}, o);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, "Encoded filename is: v\nUUENCODING Detected.  (Use: -du to decode)\n");
  EXPECT_EQ(
      r.err,
      "vorn: A stream cannot be decoded after it has been analysed; -d finds the method itself.\n");
  EXPECT_TRUE(d.files().empty());
}

// Data for a standard output that is closed goes nowhere: a failed write, not a success.
TEST(pipeline, closedstandardoutputfailsthedata) {
  const std::vector<std::string> calls[] = {{"-eu", "in.bin", "-"}, {"-du", "in.txt", "-"}};
  for (const auto& args : calls) {
    scratch d;
    d.put("in.bin", "abc");
    d.put("in.txt", abcfile('u', "abc"));
    runoptions o;
    o.closestdout = true;
    const runresult r = runvorn(d.dir(), args, o);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_NE(r.err.find("standard output: "), std::string::npos) << args[0] << r.err;
  }
}

// Whatever the name, what the encoder writes with exit code 0 decodes back to the bytes.
TEST(pipeline, anamewithanewlinenevermakesabrokenencoding) {
  scratch d;
  d.put("a\nb", "abc");
  const runresult e = runvorn(d.dir(), {"-eu", "a\nb", "-"});
  if (e.code != 0) return;
  runoptions o;
  o.input = e.out;
  const runresult r = runvorn(d.dir(), {"-du", "-", "-"}, o);
  EXPECT_EQ(r.code, 0) << e.out;
  EXPECT_EQ(r.out, "abc") << e.out;
}

TEST(pipeline, namesastypedinthebeginlineandmessages) {
  const struct {
    std::string path;     // the input, below the scratch folder
    std::string carried;  // what the begin line names
    std::string shown;    // how the progress line shows the input
  } cases[] = {
      {"Photo.JPG", "Photo.JPG", "Photo.JPG"},
      {"sub/dir/My Photo.jpg", "My Photo.jpg", "sub/dir/My Photo.jpg"},
      {"sub/a\033[2Jb", "a\033[2Jb", "sub/a\\033[2Jb"},
  };
  for (const auto& c : cases) {
    scratch d;
    fs::create_directories(d / "sub/dir");
    d.put(c.path, "abc");
    ::chmod((d / c.path).c_str(), 0644);
    const runresult r = runvorn(d.dir(), {"-eu", c.path, "-"});
    EXPECT_EQ(r.code, 0) << c.path;
    EXPECT_EQ(r.out, abcfile('u', c.carried)) << c.path;
    EXPECT_EQ(r.err, "UUENCODING [" + c.shown + "] to [-]\n") << c.path;
  }
}

// A stream has no name or mode of its own: --name and --mode give the begin line both.
TEST(pipeline, astreamnamedonthecommandline) {
  scratch d;
  runoptions o;
  o.input = "abc";
  const runresult r = runvorn(d.dir(), {"-eu", "--name=photo.jpg", "--mode=600", "-", "-"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "begin 600 photo.jpg\n#86)C\n \nend\n");
}

// Standard output that is one of the inputs would be read while it grows: refused before
// anything is written.
TEST(pipeline, standardoutputthatistheinputisrefused) {
  scratch d;
  d.put("f", "some bytes");
  runoptions o;
  o.inchild = [dir = d.dir()] {
    const int fd = ::open((dir / "f").c_str(), O_WRONLY | O_APPEND);
    ::dup2(fd, 1);
    ::close(fd);
  };
  const runresult r = runvorn(d.dir(), {"-eu", "f", "-"}, o);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "vorn: standard output: is the input file f itself; it is left untouched\n");
  EXPECT_EQ(d.get("f"), "some bytes");
}

}  // namespace
}  // namespace vorn::testing
