// yEnc through the tool: a file in one piece found by detection, its size and CRC-32 checked,
// and -ey written so that -d gives the bytes back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace vorn::testing {
namespace {

// "abc": each byte + 42; CRC-32 352441c2.
const std::string abcy =
    "=ybegin line=128 size=3 name=abc\n\x8b\x8c\x8d\n=yend size=3 crc32=352441c2\n";
const std::string kept = "vorn: abc: incomplete; what was decoded is kept in abc.part\n";

// clang-format off
const formrow yenccases[] = {
    {"encode", "", {"-ey", "in.bin", "out"}, "", 0, "YENCENCODING [in.bin] to [out]\n", "", "out", "=ybegin line=128 size=3 name=in.bin\n\x8b\x8c\x8d\n=yend size=3 crc32=352441c2\n"},
    {"encodederivesync", "", {"-ey", "in.bin"}, "", 0, "YENCENCODING [in.bin] to [in.YNC]\n", "", "in.YNC", "=ybegin line=128 size=3 name=in.bin\n\x8b\x8c\x8d\n=yend size=3 crc32=352441c2\n"},
    {"foundbydetection", "Subject: a post\n\n" + abcy, {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    {"forced", abcy, {"-dy", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    {"uuletterskipsyenc", abcy + "begin 644 uu\n#86)C\n \nend\n", {"-du", "in.txt"}, "", 0, "UUDECODING [in.txt] to [uu]\n", "", "uu", "abc"},
    // NUL, '=', LF and CR escaped; blanks inside the name kept, those after it dropped.
    {"escapes", "=ybegin line=128 size=5 name=a b  \n=@=}=J=M\x8b\n=yend size=5 crc32=643fa4d4\n", {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [a b]\n", "", "a b", std::string("\xd6\x13\xe0\xe3\x61", 5)},
    {"crlf", "=ybegin line=128 size=3 name=abc\r\n\x8b\x8c\x8d\r\n=yend size=3 crc32=352441c2\r\n", {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [abc]\n", "", "abc", "abc"},
    // A leading '.' a news server doubled; Ctrl-Z (the byte 0xF0) is data.
    {"dotstuffed", "=ybegin line=128 size=3 name=abc\n..\x8c\x8d\n=yend size=3 crc32=7b384809\n", {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [abc]\n", "", "abc", "\x04" "bc"},
    {"ctrlzisdata", "=ybegin line=128 size=2 name=abc\n\x1a\x8b\n=yend size=2 crc32=6fd0a28c\n", {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [abc]\n", "", "abc", "\xf0" "a"},
    // A name of "-" is a name: yEnc never means standard output.
    {"dashisaname", "=ybegin line=128 size=3 name=-\n\x8b\x8c\x8d\n=yend size=3 crc32=352441c2\n", {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [-]\n", "", "-", "abc"},
    {"wrongcrc", "=ybegin line=128 size=3 name=abc\n\x8b\x8c\x8d\n=yend size=3 crc32=352441c3\n", {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt:3: the CRC-32 is not the one its =yend line gives\nError in Encoded file.\n" + kept, "abc.part", "abc"},
    {"wrongendsize", "=ybegin line=128 size=3 name=abc\n\x8b\x8c\x8d\n=yend size=4 crc32=352441c2\n", {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt:3: the size is not the one its header and =yend line give\nError in Encoded file.\n" + kept, "abc.part", "abc"},
    {"lostcharacter", "=ybegin line=128 size=3 name=abc\n\x8b\x8c\n=yend size=3 crc32=352441c2\n", {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt:3: the size is not the one its header and =yend line give\nError in Encoded file.\n" + kept, "abc.part", "ab"},
    {"escapeendsline", "=ybegin line=128 size=3 name=abc\n\x8b\x8c=\n=yend size=3 crc32=352441c2\n", {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt:2: a damaged line\nError in Encoded file.\n" + kept, "abc.part", "ab"},
    {"noyend", "=ybegin line=128 size=3 name=abc\n\x8b\x8c\x8d\n", {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt:2: the body ends before its =yend line\nError in Encoded file.\n" + kept, "abc.part", "abc"},
    {"list", abcy, {"-t", "in.txt"}, "", 0, "mode  size  method  state  name\n0644     3  yEnc    whole  abc\n         3  1 file, 1 whole\n", "", "", ""},
    {"listwrongcrc", "=ybegin line=128 size=3 name=abc\n\x8b\x8c\x8d\n=yend size=3 crc32=00000000\n", {"-t", "in.txt"}, "", 7, "mode  size  method  state                                                      name\n0644     3  yEnc    the CRC-32 is not the one its =yend line gives (in.txt:3)  abc\n         3  1 file, 0 whole\n", "", "", ""},
    {"analyze", abcy, {"-a", "in.txt"}, "y", 0, "Encoded filename is: abc\nYENC Detected.  (Use: -dy to decode)\n" + decodequestion + "\nYENCDECODING [in.txt] to [abc]\n", "", "abc", "abc"},
};
// clang-format on

class yencform : public ::testing::TestWithParam<formrow> {};

TEST_P(yencform, row) {
  ::umask(022);
  checkformrow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(rows, yencform, ::testing::ValuesIn(yenccases),
                         [](const auto& p) { return p.param.name; });

// "abcdef" in three parts of two bytes each; CRC-32 of the whole 4b8e39ef.
std::string ypart(int n, const std::string& data, const std::string& pcrc,
                  const std::string& crc = "4b8e39ef") {
  const std::string from = std::to_string(2 * n - 1), to = std::to_string(2 * n);
  return "=ybegin part=" + std::to_string(n) +
         " total=3 line=128 size=6 name=abc\n=ypart begin=" + from + " end=" + to + "\n" + data +
         "\n=yend size=2 part=" + std::to_string(n) + " pcrc32=" + pcrc + " crc32=" + crc + "\n";
}
const std::string p1 = ypart(1, "\x8b\x8c", "9e83486d"), p2 = ypart(2, "\x8d\x8e", "45d68fda"),
                  p3 = ypart(3, "\x8f\x90", "fd824970");

// clang-format off
const formrow partcases[] = {
    {"inorder", p1 + "\n" + p2 + "\n" + p3, {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [abc]\n", "", "abc", "abcdef"},
    {"shuffled", "Subject: 3/3\n\n" + p3 + "Subject: 1/3\n\n" + p1 + p2, {"-d", "in.txt"}, "", 0, "YENCDECODING [in.txt] to [abc]\n", "", "abc", "abcdef"},
    {"listed", p2 + p1 + p3, {"-t", "in.txt"}, "", 0, "mode  size  method           state  name\n0644     6  yEnc in 3 parts  whole  abc\n         6  1 file, 1 whole\n", "", "", ""},
    {"onemissing", p1 + p3, {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt: abc: part 2 of 3 never came\nError in Encoded file.\n", "", ""},
    {"wrongpcrc", p1 + ypart(2, "\x8d\x8e", "45d68fdb") + p3, {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt:5: part 2 of 3 of abc: the CRC-32 is not the one its =yend line gives\nError in Encoded file.\n", "", ""},
    {"wrongcrc", p1 + p2 + ypart(3, "\x8f\x90", "fd824970", "4b8e39e0"), {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt: abc: the CRC-32 of the whole file is not the one its =yend lines give\nError in Encoded file.\n", "", ""},
    {"truncatedpart", p1 + ypart(2, "\x8d", "45d68fda") + p3, {"-d", "in.txt"}, "", 7, "YENCDECODING [in.txt] to [abc]\n", "vorn: in.txt:5: part 2 of 3 of abc: the size is not the one its header and =yend line give\nError in Encoded file.\n", "", ""},
};
// clang-format on

class yencparts : public ::testing::TestWithParam<formrow> {};

TEST_P(yencparts, row) {
  ::umask(022);
  checkformrow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(rows, yencparts, ::testing::ValuesIn(partcases),
                         [](const auto& p) { return p.param.name; });

// Every byte value at every column of a line, so each escape lands at a line's start, middle
// and end; and the empty and one-byte files. -ey then -d gives the bytes back, the decoded
// file with the mode of a new file.
TEST(yencform, everybyteateverycolumnroundtrips) {
  std::string all;
  for (size_t pad = 0; pad <= 130; ++pad) {
    all.append(pad, 'x');
    for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  }
  for (const std::string& bytes : {all, std::string(), std::string(1, '\0'), std::string(" ")}) {
    scratch d;
    d.put("data", bytes);
    runoptions o;
    o.inchild = [] { ::umask(027); };
    const runresult e = runvorn(d.dir(), {"-ey", "data", "data.ync"}, o);
    ASSERT_EQ(e.code, 0) << e.err;
    // No line longer than 128 characters, one more when it ends in an escape.
    const std::string text = d.get("data.ync");
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      ASSERT_LE(nl - at, text.compare(at, 7, "=ybegin") == 0 ? 200u : 129u);
    fs::remove(d / "data");
    const runresult r = runvorn(d.dir(), {"-d", "data.ync"}, o);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(d.get("data"), bytes);
    struct stat st {};
    ASSERT_EQ(::stat((d / "data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0640u);
  }
}

// A stream carries no size for the header: it is spooled first, and decodes back whole.
TEST(yencform, astreamisencodedwhole) {
  scratch d;
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 300);
  runoptions o;
  o.input = bytes;
  o.pipeinput = true;
  const runresult r = runvorn(d.dir(), {"-ey", "--quiet", "--name=s.bin", "-", "s.ync"}, o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(d.get("s.ync").substr(0, 39), "=ybegin line=128 size=70000 name=s.bin\n");
  ASSERT_EQ(runvorn(d.dir(), {"-d", "--quiet", "s.ync"}).code, 0);
  EXPECT_TRUE(d.get("s.bin") == bytes);
}

// --split with y: posts of their own, each at most SIZE characters, that decode back whole in
// any order; from a stream too, and one after the other on standard output.
TEST(yencform, splitwritespartsthatjoinback) {
  scratch d;
  std::string bytes(150000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  d.put("pic.gif", bytes);
  ASSERT_EQ(runvorn(d.dir(), {"-ey", "--quiet", "--split=20k", "pic.gif"}).code, 0);
  std::vector<std::string> parts;
  for (const auto& f : d.files())
    if (f.starts_with("pic.YNC.")) parts.push_back(f);
  ASSERT_GE(parts.size(), 8u);
  std::string inorder, reversed;
  for (const auto& p : parts) {
    const std::string text = d.get(p);
    EXPECT_LE(text.size(), 20u * 1024) << p;
    EXPECT_TRUE(text.starts_with("=ybegin part=")) << p;
    inorder += text;
    reversed = text + reversed;
  }
  for (const std::string& text : {inorder, reversed}) {
    scratch o;
    o.put("in.txt", text);
    const runresult r = runvorn(o.dir(), {"-d", "--quiet", "in.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(o.get("pic.gif") == bytes);
  }
  runoptions o;
  o.input = bytes;
  o.pipeinput = true;
  const runresult piped =
      runvorn(d.dir(), {"-ey", "--quiet", "--split=20k", "--name=pic.gif", "-", "-"}, o);
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_TRUE(piped.out == inorder);
  EXPECT_EQ(
      runvorn(d.dir(), {"-ey", "--split=4k", "--name=" + std::string(4000, 'n'), "pic.gif"}).code,
      5);
}

}  // namespace
}  // namespace vorn::testing
