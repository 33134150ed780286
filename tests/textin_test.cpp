/*
 * Feeds text through a `textin` line reader over an in-memory `infile` cut into blocks of a chosen
 * size, and bytes through an `outfile` into a string. The reader tests share `readall`, which
 * collects the lines into parallel vectors, one index per line. Several tests vary the block size,
 * since the result must not depend on where a block ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/streams.hpp"

namespace vorn::platform {
namespace {

struct readresult {
  std::vector<std::string> heads;
  std::vector<std::uint64_t> lengths;
  std::vector<bool> newlines;
};

readresult readall(const std::string& text, size_t keep, size_t chunk) {
  infile in(text, chunk);
  textin t(in);
  readresult r;
  textline line;
  while (t.readline(line, keep)) {
    r.heads.push_back(line.head);
    r.lengths.push_back(line.length);
    r.newlines.push_back(line.newline);
  }
  return r;
}

TEST(textin, removeseverycarriagereturnatanyblockboundary) {
  // The lone \r inside "c\rd" vanishes without splitting the line, giving "cd"; the final "e" has
  // no \n, hence the last false.
  const std::string text = "a\r\nb\r\r\nc\rd\n\r\r\re\r";
  for (size_t chunk : {1u, 2u, 3u, 5u, 100u}) {
    const readresult r = readall(text, 100, chunk);
    EXPECT_EQ(r.heads, (std::vector<std::string>{"a", "b", "cd", "e"})) << chunk;
    EXPECT_EQ(r.newlines, (std::vector<bool>{true, true, true, false})) << chunk;
  }
}

TEST(textin, firstctrlzendstheinput) {
  for (size_t chunk : {1u, 4u, 100u}) {
    const readresult r = readall("one\ntw\x1Ao\nthree\n\x1A", 100, chunk);
    EXPECT_EQ(r.heads, (std::vector<std::string>{"one", "tw"})) << chunk;
  }
  // The literal is split because a hex escape would otherwise swallow "abc" as further digits.
  EXPECT_TRUE(readall("\x1A"
                      "abc\n",
                      100, 100)
                  .heads.empty());
}

TEST(textin, longlinesarekeptinpartandmeasuredwhole) {
  // Longer than the read buffer and without any newline: memory stays bounded by `keep`.
  const std::string huge(textin::defaultcapacity * 3 + 17, 'x');
  const readresult r = readall("begin" + huge + "\nnext\n", 8, SIZE_MAX);
  ASSERT_EQ(r.heads.size(), 2u);
  EXPECT_EQ(r.heads[0], "beginxxx");
  // The length counts the 5 bytes of "begin" but not the newline, though only 8 bytes are kept.
  EXPECT_EQ(r.lengths[0], huge.size() + 5);
  EXPECT_EQ(r.heads[1], "next");
  const readresult nonl = readall(huge, 8, 1000);
  ASSERT_EQ(nonl.heads.size(), 1u);
  EXPECT_EQ(nonl.lengths[0], huge.size());
  EXPECT_FALSE(nonl.newlines[0]);
}

TEST(textin, emptylinesandendofinput) {
  const readresult r = readall("\n\n", 10, 1);
  EXPECT_EQ(r.heads, (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(readall("", 10, 1).heads.empty());
  // Carriage returns alone make no line, whereas a bare \n makes an empty one.
  EXPECT_TRUE(readall("\r\r\r", 10, 1).heads.empty());
}

TEST(outfile, appendsallbytesinorder) {
  std::string sink;
  {
    // The inner scope destroys `out` before `sink` is checked.
    outfile out(&sink);
    const std::string big(outfile::defaultcapacity + 5, 'q');
    out.put('<');
    out.write(big);
    char* p = out.reserve(2);
    p[0] = '>', p[1] = '\n';
    out.commit(2);
  }
  // 1 + (capacity + 5) + 2 bytes.
  EXPECT_EQ(sink.size(), outfile::defaultcapacity + 8);
  EXPECT_EQ(sink.front(), '<');
  EXPECT_EQ(sink.substr(sink.size() - 2), ">\n");
}

}  // namespace
}  // namespace vorn::platform
