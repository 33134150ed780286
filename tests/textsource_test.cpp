// The entry decoder's text source: DOS text mode over slices of any size, lines gathered with
// a keep limit, and the pushback of text taken ahead.
#include "codec/textsource.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorn::testing {
namespace {

using codec::slice;
using codec::textsource;

struct gathered {
  std::vector<std::string> lines;  // as kept, with their whole lengths after a '/'
  bool eof = false;
};

// Every line of `text` gathered through slices of `size` bytes, keeping `keep` of each; a
// line the input cut off counts too.
gathered gatherall(std::string_view text, size_t size, size_t keep) {
  textsource t;
  gathered g;
  for (size_t at = 0; at < text.size() && !t.eof; at += size) {
    slice s{text.data(), std::min(text.size(), at + size), at};
    while (s.left() > 0 && t.gather(s, keep)) {
      g.lines.push_back(t.line + "/" + std::to_string(t.length));
      t.clearline();
    }
  }
  if (t.length > 0) g.lines.push_back(t.line + "/" + std::to_string(t.length));
  g.eof = t.eof;
  return g;
}

TEST(textsource, gathersthesamelinesoveranyslicing) {
  struct testcase {
    std::string_view text;
    size_t keep;
    std::vector<std::string> lines;
    bool eof;
  };
  const testcase cases[] = {
      {"ab\r\ncd\n", 100, {"ab/2", "cd/2"}, false},
      {"a\rb\r\r\n\r\n", 100, {"ab/2", "/0"}, false},
      {"abcdef\nxy", 3, {"abc/6", "xy/2"}, false},
      {"ab\ncd\x1Azz\ngh\n", 100, {"ab/2", "cd/2"}, true},
      {"\x1A\n", 100, {}, true},
      {"a\r\x1A\r\n", 100, {"a/1"}, true},
  };
  for (const testcase& c : cases)
    for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{100}}) {
      const gathered g = gatherall(c.text, size, c.keep);
      EXPECT_EQ(g.lines, c.lines) << c.text << " in slices of " << size;
      EXPECT_EQ(g.eof, c.eof) << c.text << " in slices of " << size;
    }
}

// Text taken ahead goes back in front of the held text, and is read before it.
TEST(textsource, lookaheadisreadagainbeforetheheldtext) {
  const std::string_view input = "one\r\ntwo\nthree\nfour\n";
  textsource t;
  slice s{input.data(), input.size(), 0};
  t.lookfresh();
  ASSERT_TRUE(t.lookon(s, 100));
  EXPECT_EQ(t.lookedline(), "one");
  t.looknextline();
  ASSERT_TRUE(t.lookon(s, 2));  // the limit: the line is looked at in part
  EXPECT_EQ(t.lookedline(), "tw");
  t.replay();
  EXPECT_EQ(t.kept(), "one\ntw");

  // Read part of the held text, look ahead from it, and put that back: the rest still follows.
  slice h = t.heldslice();
  ASSERT_TRUE(t.gather(h, 100));
  EXPECT_EQ(t.line, "one");
  t.clearline();
  t.lookfresh();
  EXPECT_FALSE(t.lookon(h, 100));  // "tw" and the held text ends
  t.heldread(h.pos);
  t.heldcheck();
  EXPECT_FALSE(t.holding());
  EXPECT_TRUE(t.lookon(s, 100));  // the line goes on in the input
  t.replay();
  EXPECT_EQ(t.kept(), "two\n");
  EXPECT_EQ(std::string_view(s.at(), s.left()), "three\nfour\n");
}

}  // namespace
}  // namespace vorn::testing
