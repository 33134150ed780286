#include "driver/cli.hpp"

#include <gtest/gtest.h>

#include <string>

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

TEST(carriedname, thelastcomponentbyeitherseparator) {
  // The same rule as the decoder's: the receiver would keep no more of the name anyway.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"../dir/Photo.jpg", "Photo.jpg"},
      {"..\\dir\\Photo.jpg", "Photo.jpg"},
      {"plain", "plain"},
      {"-", "-"},
      {"a/line\nbreak", "line_break"},
  };
  for (const auto& c : cases) EXPECT_EQ(carriedname(c.in), c.out) << c.in;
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

}  // namespace
}  // namespace vorn::driver
