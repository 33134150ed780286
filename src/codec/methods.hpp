// The words each method goes by, in one table: in a part line, in a listing, in a run's banner,
// in the option letter that chooses it, and in the extension an encode's outfile gets. Internal
// to the codec and its driver.
#pragma once

#include <string_view>

#include "vorn/codec.hpp"

namespace vorn::codec {

struct methodnames {
  method m;
  std::string_view partword;    // a part line's: both UU methods decode alike, the line says which
  std::string_view listword;    // a listing's method column
  std::string_view bannerword;  // before "ENCODING" and "DECODING" in a run's banner
  std::string_view foundword;   // before " Detected." in an analysis
  char letter;                  // the option letter, lower case
  std::string_view extension;   // of the outfile an encode names after its input
  std::string_view name;        // in a sentence ("the body reads as normal UU")
};

inline constexpr methodnames methodtable[] = {
    {method::normaluu, "uu", "UU", "UU", "UUENCODING", 'u', ".UUE", "normal UU"},
    {method::quoteuu, "quote-uu", "UU", "UU", "UUENCODING", 'q', ".UUE", "quote UU"},
    {method::xx, "xx", "XX", "XX", "XXENCODING", 'x', ".XXE", "XX"},
    {method::base64, "base64", "base64", "BASE64", "BASE64", 'b', ".B64", "base64"},
    {method::yenc, "yenc", "yEnc", "YENC", "YENC", 'y', ".YNC", "yEnc"},
};

// The row of m; nullptr for none.
constexpr const methodnames* namesof(method m) {
  for (const methodnames& n : methodtable)
    if (n.m == m) return &n;
  return nullptr;
}

// The row whose option letter is c (either case); nullptr when none is.
constexpr const methodnames* byletter(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const methodnames& n : methodtable)
    if (n.letter == c) return &n;
  return nullptr;
}

}  // namespace vorn::codec
