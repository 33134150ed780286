#include "driver/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::driver {
namespace {

// What a name from a file may not do on the terminal: every control, C0, DEL and C1, in
// UTF-8 or as a lone byte, is shown as octal escapes; letters of any script stay as they are.
TEST(shownname, escapeseverycontrolandkeepseveryletter) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"a\033[2Jb", "a\\033[2Jb"},
      {"del\x7f", "del\\177"},
      {"\xc2\x9b"
       "31m",
       "\\302\\23331m"},           // U+009B, CSI
      {"\xc2\x85", "\\302\\205"},  // U+0085, NEL
      {"\xc2\xa0\xc2\x7f", "\xc2\xa0\xc2\\177"},
      {"\x9b"
       "31m",
       "\\23331m"},                         // a lone C1 byte, as 8-bit terminals read it
      {"\xe0\x82\x9b", "\\340\\202\\233"},  // the same control, overlong
      {"na\xc3\xafve \xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80",
       "na\xc3\xafve \xc4\x81 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"latin1 caf\xe9", "latin1 caf\xe9"},  // not UTF-8, and no control
      {"cut \xe2\x82", "cut \xe2\\202"},
      // A name that would read as another: overrides and marks of direction, zero widths,
      // the byte order mark.
      {"invoice\xe2\x80\xae"
       "fdp.exe",
       "invoice\\342\\200\\256fdp.exe"},
      {"a\xe2\x80\x8b"
       "b\xe2\x81\xa6"
       "c\xef\xbb\xbf",
       "a\\342\\200\\213b\\342\\201\\246c\\357\\273\\277"},
      {"\xe2\x80\x8a\xe2\x80\x90", "\xe2\x80\x8a\xe2\x80\x90"},  // a hair space, a hyphen
      // A backslash as two: a name holding "\033" is told from one holding ESC.
      {"x\\033y", "x\\\\033y"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownname(c.in), c.out) << c.in;
}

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
  const options s = parse(3, argv);
  EXPECT_EQ(s.op, operation::decode);
  EXPECT_EQ(s.method, codec::method::quoteuu);
  EXPECT_EQ(s.extension, ".UUE");
  EXPECT_TRUE(s.fileprotect);
  EXPECT_FALSE(s.outfilenamegiven);
  EXPECT_EQ(s.inname, "in.zip");
  EXPECT_EQ(s.encodename, "in.UUE");
  EXPECT_EQ(s.outfile, "");

  const char* withname[] = {"vorn", "/ex", "in.zip", "Out.txt"};
  const options t = parse(4, withname);
  EXPECT_EQ(t.method, codec::method::xx);
  EXPECT_TRUE(t.outfilenamegiven);
  EXPECT_EQ(t.outfile, "Out.txt");
  EXPECT_EQ(t.encodename, "Out.txt");

  // With m every name is an input, and m decodes every file.
  const char* several[] = {"vorn", "-dm", "a", "--", "-b", "c"};
  const options u = parse(6, several);
  EXPECT_EQ(u.innames, (std::vector<std::string>{"a", "-b", "c"}));
  EXPECT_TRUE(u.decodeeveryfile);
  EXPECT_FALSE(u.outfilenamegiven);

  const char* stream[] = {"vorn", "--quiet", "-eu", "--name=photo.jpg", "--mode=600", "-"};
  const options v = parse(6, stream);
  EXPECT_TRUE(v.quiet);
  EXPECT_EQ(v.carried, "photo.jpg");
  EXPECT_EQ(v.mode, 0600u);
  EXPECT_TRUE(v.instdin());
}

// Sizes as coreutils split reads them: k, K, M, G in 1024s, kB, MB, GB in 1000s.
TEST(parse, splitsizesinbothunits) {
  const struct {
    const char* option;
    std::uint64_t bytes;
  } rows[] = {
      {"--split=4k", 4096},          {"--split=4K", 4096},           {"--split=5kB", 5000},
      {"--split=1M", 1048576},       {"--split=1MB", 1000000},       {"--split=950kB", 950000},
      {"--split=2G", 2147483648ull}, {"--split=3GB", 3000000000ull}, {"--split=4096", 4096}};
  for (const auto& r : rows) {
    const char* argv[] = {"vorn", r.option, "-eu", "in.bin"};
    EXPECT_EQ(parse(4, argv).split, r.bytes) << r.option;
  }
  for (const char* bad : {"--split=4kB", "--split=4kb", "--split=1mb", "--split=999999999999G"}) {
    const char* argv[] = {"vorn", bad, "-eu", "in.bin"};
    try {
      (void)parse(4, argv);
      ADD_FAILURE() << bad << " was taken";
    } catch (const runexit& e) {
      EXPECT_EQ(e.code, exitcode::usage) << bad;
    }
  }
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
