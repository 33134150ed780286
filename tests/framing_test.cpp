/*
 * Pins down the framing of encoded text: begin lines, end lines and the local name taken from a
 * begin line. Most checks pass literal lines straight to the parsing and formatting functions,
 * with tables pairing input and expected result. One test goes through the decoder, which is fed
 * the text, finished, and then asked which begin line it settled on; calling next afterwards
 * resumes the search behind that file.
 */
#include <gtest/gtest.h>

#include <string>

#include "vorn/codec.hpp"

namespace vorn::codec {
namespace {

TEST(beginline, parsesmodeandnamewithitsspaces) {
  const struct {
    const char* line;
    bool ok;
    unsigned mode;
    const char* name;
    // Rows that stop after the name keep both defaults, so they accept and expect the uu form
    // only.
    form accept = form::uu;
    form which = form::uu;
  } cases[] = {
      {"begin 644 FILE.ZIP", true, 0644, "FILE.ZIP"},
      {"BEGIN 600 my file.txt  \t", true, 0600, "my file.txt"},
      {"Begin\t644 x", false, 0, ""},
      {"Begin forwarded message:", false, 0, ""},
      // A begin line without a name is one: the file must not be lost.
      {"begin 644", true, 0644, ""},
      {"begin 644   ", true, 0644, ""},
      {"begin 104755 x", true, 04755, "x"},
      {"begi", false, 0, ""},
      {"begin 648 x", false, 0, ""},
      {"begin 644x", false, 0, ""},
      {"begin 644\tx", true, 0644, "x"},
      {"begin-base64 644 x.b", true, 0644, "x.b", form::base64, form::base64},
      {"BEGIN-Base64 600 my file  ", true, 0600, "my file", form::either, form::base64},
      {"begin-base64  755 \t name", true, 0755, "name", form::base64, form::base64},
      {"begin 644 x", true, 0644, "x", form::either, form::uu},
      {"begin-base64 644 x", false, 0, "", form::uu},
      {"begin 644 x", false, 0, "", form::base64},
      {"begin-base64 644x", false, 0, "", form::base64},
      {"begin-base64 644", true, 0644, "", form::base64, form::base64},
      {"begin-base64 644 ", true, 0644, "", form::base64, form::base64},
      {"begin-base64\t644 x", false, 0, "", form::either},
      {"begin-base64 x 644", false, 0, "", form::either},
      {"begin-base6 644 x", false, 0, "", form::either},
  };
  for (const auto& c : cases) {
    beginline b;
    // A refused line is judged by the return value alone; what the parser leaves in b is not part
    // of the contract.
    ASSERT_EQ(parsebeginline(c.line, b, c.accept), c.ok) << c.line;
    if (!c.ok) continue;
    // The mask drops file type bits that a begin line may carry: 0104755 & 07777 gives 04755, the
    // value in that row.
    EXPECT_EQ(b.mode & 07777u, c.mode) << c.line;
    EXPECT_EQ(b.name, c.name) << c.line;
    EXPECT_EQ(b.which, c.which) << c.line;
  }
}

TEST(beginline, searchtakestheformsasked) {
  const std::string uufirst = "text\nbegin 644 u\n#86)C\n \nend\nbegin-base64 600 b\nYWJj\n====\n";
  const std::string base64first = "begin-base64 600 b\nYWJj\n====\nbegin 644 u\n#86)C\n \nend\n";
  const struct {
    const std::string& text;
    form accept;
    const char* name;
    form which;
  } cases[] = {
      {uufirst, form::uu, "u", form::uu},
      {uufirst, form::base64, "b", form::base64},
      {uufirst, form::either, "u", form::uu},
      {base64first, form::uu, "u", form::uu},
      {base64first, form::either, "b", form::base64},
  };
  // The decoder looks for the begin lines of its method's form, or of either.
  const auto methodfor = [](form f) {
    // No method means either form, so the earliest begin line wins: "u" in the first text, "b" in
    // the second.
    return f == form::uu ? method::normaluu : f == form::base64 ? method::base64 : method::none;
  };
  for (const auto& c : cases) {
    // A decoder keeps its place in the input, so every row starts with a new one.
    decoder d(methodfor(c.accept));
    std::string bytes;
    d.feed(c.text, bytes);
    ASSERT_NE(d.finish(bytes), status::nobegin) << c.name;
    EXPECT_EQ(d.begin().name, c.name);
    EXPECT_EQ(d.begin().which, c.which);
  }
  decoder d(method::normaluu);
  std::string bytes;
  d.feed(uufirst, bytes);
  EXPECT_NE(d.finish(bytes), status::nobegin);
  // The search goes on behind the file named u. What remains has only a begin-base64 line, which a
  // uu decoder passes over, so the second finish finds no begin line.
  d.next();
  EXPECT_EQ(d.finish(bytes), status::nobegin);
}

TEST(localname, keepsonlythelastcomponent) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"../../.bashrc", ".bashrc"},
      {"C:\\DOS\\PROG.EXE", "PROG.EXE"},
      {"C:PROG.EXE", "PROG.EXE"},
      {"/etc/passwd", "passwd"},
      {"dir/", ""},
      {"..", ""},
      {"a/.", ""},
      {"C:", ""},
      {"plain", "plain"},
  };
  // Slash, backslash and a drive prefix all end a component. A last component that is empty, "."
  // or ".." yields an empty name, while a leading dot as in ".bashrc" stays.
  for (const auto& c : cases) EXPECT_EQ(localname(c.in), c.out) << c.in;
}

TEST(endline, exactlyendinanycasewithitsnewline) {
  EXPECT_TRUE(isendline("end", true));
  EXPECT_TRUE(isendline("END", true));
  // The second argument tells whether the line had its newline; an "end" cut off by the end of
  // input does not count.
  EXPECT_FALSE(isendline("end", false));
  EXPECT_FALSE(isendline("end ", true));
  EXPECT_FALSE(isendline("en", true));
  // The mode is printed in octal without padding, so zero is a single digit.
  EXPECT_EQ(formatbeginline(0, "x"), "begin 0 x\n");
  EXPECT_EQ(formatbeginline(0755, "a b"), "begin 755 a b\n");
}

TEST(endline, base64endlineisfourmarksamongblanks) {
  const struct {
    const char* line;
    bool end;
  } cases[] = {
      {"====", true},   {" ==== \t", true}, {"= = = =", true}, {"===", false},
      {"=====", false}, {"==== x", false},  {"", false},       {"====\n", false},
  };
  // Blanks may stand anywhere, but the marks must number exactly four. The newline has to be
  // stripped beforehand, or the line is refused.
  for (const auto& c : cases) EXPECT_EQ(isbase64endline(c.line), c.end) << c.line;
  EXPECT_EQ(formatbeginline(0644, "a b", method::base64), "begin-base64 644 a b\n");
  EXPECT_EQ(formatbeginline(0644, "a", method::xx), "begin 644 a\n");
  EXPECT_EQ(endlinefor(method::base64), "====\n");
  EXPECT_EQ(endlinefor(method::quoteuu), "end\n");
}

}  // namespace
}  // namespace vorn::codec
