// The base64 form through the tool: begin-base64, 76-character lines, "====".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"
#include "mimemail.hpp"

namespace vorn::testing {
namespace {

const std::string abc64 = "begin-base64 644 abc\nYWJj\n====\n";

// clang-format off
const formrow formcases[] = {
    {"encode", "", {"-eb", "in.bin", "out"}, "", 0, "BASE64ENCODING [in.bin] to [out]\n", "", "out", abc64.substr(0, 17) + "in.bin\nYWJj\n====\n"},
    {"encodederivesb64", "", {"-eb", "in.bin"}, "", 0, "BASE64ENCODING [in.bin] to [in.B64]\n", "", "in.B64", "begin-base64 644 in.bin\nYWJj\n====\n"},
    {"decode", abc64, {"-db", "in.txt"}, "", 0, "BASE64DECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    {"decodefindstheform", "Subject: x\n\n" + abc64, {"-d", "in.txt"}, "", 0, "BASE64DECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    {"uuletterskipsbase64", abc64 + "begin 644 uu\n#86)C\n \nend\n", {"-du", "in.txt"}, "", 0, "UUDECODING [in.txt] to [uu]\n", "", "uu", "abc"},
    {"anylengthlinesandblanks", "BEGIN-BASE64 600 abc\r\nZm9v\r\n YmFy \r\n\tYmF6\r\n====\r\n", {"-db", "in.txt"}, "", 0, "BASE64DECODING [in.txt] to [abc]\n", "", "abc", "foobarbaz"},
    {"badcharacter", "begin-base64 644 abc\nYWJj\nY*Jj\n====\n", {"-db", "in.txt"}, "", 7, "BASE64DECODING [in.txt] to [abc]\n", "vorn: in.txt:3: character '*' (0x2A) is not of the encoding\nError in Encoded file.\nvorn: abc: incomplete; what was decoded is kept in abc.part\n", "abc.part", "abc"},
    {"dataafterpadding", "begin-base64 644 abc\nYQ==YWJj\n====\n", {"-db", "in.txt"}, "", 7, "BASE64DECODING [in.txt] to [abc]\n", "vorn: in.txt:2: data after the padding\nError in Encoded file.\nvorn: abc: incomplete; what was decoded is kept in abc.part\n", "abc.part", "a"},
    {"paddingstartsalinebeforedata", "begin-base64 644 abc\nYWJj\n=YWJj\n====\n", {"-db", "in.txt"}, "", 7, "BASE64DECODING [in.txt] to [abc]\n", "vorn: in.txt:3: data after the padding\nError in Encoded file.\nvorn: abc: incomplete; what was decoded is kept in abc.part\n", "abc.part", "abc"},
    // Not known to be whole: it never takes the name.
    {"missingendline", "begin-base64 644 abc\nYWJj\n", {"-db", "in.txt"}, "", 4, "BASE64DECODING [in.txt] to [abc]\n", "vorn: in.txt:2: the body ends before its end line\nNo 'end' marker was found in the input file.\nvorn: abc: incomplete; what was decoded is kept in abc.part\n", "abc.part", "abc"},
    {"analyze", abc64, {"-a", "in.txt"}, "y", 0,
     "Encoded filename is: abc\nBASE64 Detected.  (Use: -db to decode)\n" + decodequestion + "\nBASE64DECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    {"analyzemissingend", "begin-base64 644 abc\nYWJj\n", {"-a", "in.txt"}, "y", 4,
     "Encoded filename is: abc\nBASE64 Detected.  (Use: -db to decode)\n", "No 'end' marker was found in the input file.\n", "", ""},
};
// clang-format on

class base64form : public ::testing::TestWithParam<formrow> {};

TEST_P(base64form, row) {
  checkformrow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(rows, base64form, ::testing::ValuesIn(formcases),
                         [](const auto& p) { return p.param.name; });

// coreutils base64 writes the same 76-character lines: the body must match it byte for byte.
TEST(base64form, bodyiswhatcoreutilsbase64prints) {
  if (std::system("base64 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no base64";
  scratch d;
  for (size_t n : {0u, 1u, 56u, 57u, 58u, 1000u, 300000u}) {
    std::string bytes(n, '\0');
    unsigned x = static_cast<unsigned>(n) + 7;
    for (char& c : bytes) x = x * 1103515245u + 12345u, c = static_cast<char>(x >> 24);
    d.put("data", bytes);
    const std::string name = "peer" + std::to_string(n);
    ASSERT_EQ(
        std::system(("base64 " + (d / "data").string() + " > " + (d / name).string()).c_str()), 0);
    const runresult r = runvorn(d.dir(), {"-eb", "data", "-"});
    ASSERT_EQ(r.code, 0);
    const size_t body = r.out.find('\n') + 1;
    EXPECT_TRUE(r.out.substr(body) == d.get(name) + "====\n") << n;
    runoptions o;
    o.input = r.out;
    const runresult back = runvorn(d.dir(), {"-d", "-", "-"}, o);
    EXPECT_TRUE(back.out == bytes) << n;
  }
}

// A file that is nothing but base64 lines, as `base64` writes them, is one file: decoded under
// its name without .b64 (or into the outfile), and said so; text that only looks like base64
// is no such body.
TEST(base64form, abarebodyisonefile) {
  const std::string bytes = randombytes(9999, 21), padded = randombytes(10000, 22);
  const auto lines = [](const std::string& b, size_t width, bool crlf) {
    std::string flat = mail::base64(b, width), out;
    for (char c : flat) {
      if (c == '\n' && crlf) out += '\r';
      out += c;
    }
    return out;
  };
  const struct {
    const char* name;
    std::string file, text, bytes;
  } rows[] = {
      {"76 columns", "photo.jpg.b64", lines(bytes, 76, false), bytes},
      {"64 columns, padded", "photo.jpg.BASE64", lines(padded, 64, false), padded},
      {"crlf", "photo.jpg.b64", lines(padded, 76, true), padded},
  };
  for (const auto& row : rows) {
    scratch d;
    d.put(row.file, row.text);
    const runresult r = runvorn(d.dir(), {"-d", row.file});
    EXPECT_EQ(r.code, 0) << row.name << r.err;
    EXPECT_EQ(r.err, "vorn: " + row.file + ": a bare base64 body; decoded into photo.jpg\n")
        << row.name;
    EXPECT_TRUE(d.get("photo.jpg") == row.bytes) << row.name;
    // A stream into the outfile it names.
    runoptions o;
    o.input = row.text;
    o.pipeinput = true;
    const runresult s = runvorn(d.dir(), {"-d", "-", "back"}, o);
    EXPECT_EQ(s.code, 0) << row.name << s.err;
    EXPECT_TRUE(d.get("back") == row.bytes) << row.name;
  }
  scratch d;
  d.put("words.b64", "Hello\nthis is text\n");
  d.put("cut.b64", lines(bytes, 76, false).substr(0, 500));  // not a whole last group
  d.put("noname", lines(bytes, 76, false));
  for (const char* name : {"words.b64", "cut.b64", "noname"}) {
    const runresult r = runvorn(d.dir(), {"-d", name});
    EXPECT_EQ(r.code, 3) << name;
  }
  EXPECT_EQ(d.files(), (std::set<std::string>{"words.b64", "cut.b64", "noname"}));
}

}  // namespace
}  // namespace vorn::testing
