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
  } cases[] = {
      {"begin 644 FILE.ZIP", true, 0644, "FILE.ZIP"},
      {"BEGIN 600 my file.txt  \t", true, 0600, "my file.txt"},
      {"Begin\t644 x", false, 0, ""},
      {"Begin forwarded message:", false, 0, ""},
      {"begin 644", false, 0, ""},
      {"begin 644   ", false, 0, ""},
      {"begin 104755 x", true, 04755, "x"},
      {"begi", false, 0, ""},
      {"begin 648 x", false, 0, ""},
      {"begin 644x", false, 0, ""},
      {"begin 644\tx", true, 0644, "x"},
  };
  for (const auto& c : cases) {
    beginline b;
    ASSERT_EQ(parsebeginline(c.line, b), c.ok) << c.line;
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

TEST(endline, exactlyendinanycasewithitsnewline) {
  EXPECT_TRUE(isendline("end", true));
  EXPECT_TRUE(isendline("END", true));
  EXPECT_FALSE(isendline("end", false));
  EXPECT_FALSE(isendline("end ", true));
  EXPECT_FALSE(isendline("en", true));
  EXPECT_EQ(formatbeginline(0, "x"), "begin 0 x\n");
  EXPECT_EQ(formatbeginline(0755, "a b"), "begin 755 a b\n");
}

}  // namespace
}  // namespace vorn::codec
