#include "codec/methods.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codec/parts.hpp"

namespace vorn::codec {
namespace {

// Every row is found again by its method and by its letter in either case, and a part line
// written with its word reads back as its method.
TEST(methodtable, roundtrips) {
  std::set<std::string_view> words;
  for (const methodnames& n : methodtable) {
    EXPECT_EQ(namesof(n.m), &n);
    EXPECT_EQ(byletter(n.letter), &n);
    EXPECT_EQ(byletter(static_cast<char>(n.letter - 'a' + 'A')), &n);
    EXPECT_TRUE(words.insert(n.partword).second) << n.partword;
    partline p;
    p.m = n.m, p.to = p.total = 3, p.name = "f";
    partline back;
    const std::string line = formatpartline(p);
    ASSERT_EQ(parsepartline(std::string_view(line).substr(0, line.size() - 1), back), partkind::yes)
        << line;
    EXPECT_EQ(back.m, n.m) << line;
  }
  EXPECT_EQ(namesof(method::none), nullptr);
  EXPECT_EQ(byletter('e'), nullptr);
}

// The words as the runs show them.
TEST(methodtable, wordsofeachmethod) {
  const struct {
    method m;
    std::string_view part, list, banner, found, extension;
  } cases[] = {
      {method::normaluu, "uu", "UU", "UU", "UUENCODING", ".UUE"},
      {method::quoteuu, "quote-uu", "UU", "UU", "UUENCODING", ".UUE"},
      {method::xx, "xx", "XX", "XX", "XXENCODING", ".XXE"},
      {method::base64, "base64", "base64", "BASE64", "BASE64", ".B64"},
  };
  for (const auto& c : cases) {
    const methodnames* n = namesof(c.m);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->partword, c.part);
    EXPECT_EQ(n->listword, c.list);
    EXPECT_EQ(n->bannerword, c.banner);
    EXPECT_EQ(n->foundword, c.found);
    EXPECT_EQ(n->extension, c.extension);
  }
}

}  // namespace
}  // namespace vorn::codec
