#include "driver/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

  const char* withname[] = {"vorn", "/ex", "in.zip", "Out.txt"};
  const settings t = parse(4, withname);
  EXPECT_EQ(t.method, codec::method::xx);
  EXPECT_TRUE(t.outfilenamegiven);
  EXPECT_EQ(t.outname, "Out.txt");

  // With m every name is an input, and m decodes every file.
  const char* several[] = {"vorn", "-dm", "a", "--", "-b", "c"};
  const settings u = parse(6, several);
  EXPECT_EQ(u.innames, (std::vector<std::string>{"a", "-b", "c"}));
  EXPECT_TRUE(u.everyfile);
  EXPECT_FALSE(u.outfilenamegiven);

  const char* stream[] = {"vorn", "--quiet", "-eu", "--name=photo.jpg", "--mode=600", "-"};
  const settings v = parse(6, stream);
  EXPECT_TRUE(v.quiet);
  EXPECT_EQ(v.carried, "photo.jpg");
  EXPECT_EQ(v.mode, 0600u);
  EXPECT_TRUE(v.instdin());
}

TEST(parse, refusesbeforeitdoesanything) {
  const std::vector<std::vector<const char*>> calls = {
      {"vorn", "/ex", "in.zip", "Out.txt", "ignored"},  // a name would be lost
      {"vorn", "-eu", "in.zip", "-v"},                  // an option where a name belongs
      {"vorn", "--mode=9", "-eu", "in.zip"},
      {"vorn", "/tmp/in.zip"},  // a path, not letters: the banner
  };
  for (const auto& c : calls) {
    try {
      (void)parse(static_cast<int>(c.size()), c.data());
      ADD_FAILURE() << c[1] << " was taken";
    } catch (const runexit& e) {
      EXPECT_EQ(e.code, exitcode::usage) << c[1];
    }
  }
}

}  // namespace
}  // namespace vorn::driver
