#include "driver/cli.hpp"

#include <gtest/gtest.h>

#include <string>

#include "driver/runs.hpp"

namespace vorn::driver {
namespace {

TEST(derivename, looksforthedotinthefilenamepartonly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"FILE.ZIP", "FILE.UUE"},
      {"README", "README.UUE"},
      {"data.tar.gz", "data.UUE"},
      {"FILE.", "FILE.UUE"},
      {"../dir/file.zip", "../dir/file.UUE"},
      {"./notes", "./notes.UUE"},
      {"..\\FILE.ZIP", "..\\FILE.UUE"},
      {".bashrc", ".bashrc.UUE"},
      {"a.b/c", "a.b/c.UUE"},
      {"", ".UUE"},
  };
  for (const auto& c : cases) EXPECT_EQ(derivename(c.in, ".UUE"), c.out) << c.in;
  EXPECT_EQ(derivename("x.bin", ".XXE"), "x.XXE");
}

TEST(parse, lettersandnames) {
  const char* argv[] = {"vorn", "-xhQpD", "in.zip"};
  const settings s = parse(3, argv);
  EXPECT_EQ(s.op, operation::decode);
  EXPECT_EQ(s.method, codec::method::quoteuu);
  EXPECT_EQ(s.extension, ".UUE");
  EXPECT_TRUE(s.fileprotect);
  EXPECT_FALSE(s.outfilenamegiven);
  EXPECT_EQ(s.inname, "in.zip");
  EXPECT_EQ(s.outname, "in.UUE");

  const char* withname[] = {"vorn", "/ex", "in.zip", "Out.txt", "ignored"};
  const settings t = parse(5, withname);
  EXPECT_EQ(t.method, codec::method::xx);
  EXPECT_TRUE(t.outfilenamegiven);
  EXPECT_EQ(t.outname, "Out.txt");
}

TEST(beginline, parsesmodeandnamewithitsspaces) {
  const struct {
    const char* line;
    bool ok;
    unsigned mode;
    const char* name;
  } cases[] = {
      {"begin 644 FILE.ZIP", true, 0644, "FILE.ZIP"},
      {"BEGIN 600 my file.txt  \t", true, 0600, "my file.txt"},
      {"Begin\t644 x", false, 0, ""},
      {"Begin forwarded message:", false, 0, ""},
      {"begin 644", false, 0, ""},
      {"begin 644   ", false, 0, ""},
      {"begin 104755 x", true, 04755, "x"},
      {"begi", false, 0, ""},
  };
  for (const auto& c : cases) {
    platform::textline line;
    line.head = c.line;
    line.length = line.head.size();
    beginline b;
    ASSERT_EQ(parsebeginline(line, b), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(b.mode & 07777u, c.mode) << c.line;
    EXPECT_EQ(b.name, c.name) << c.line;
  }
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
  for (const auto& c : cases) EXPECT_EQ(localname(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn::driver
