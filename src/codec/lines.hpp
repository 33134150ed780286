// What a line is to a body of the UU form: one classifier for decoding, detection, the
// begin-line rule and the analysis, so they cannot disagree. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/core.hpp"

namespace vorn::codec {

enum class linekind {
  data,     // a body line: its count, a length that fits it, characters of the alphabet
  zero,     // the zero-count line
  bareend,  // "end" where a body line was expected: the body ends as if the zero line stood
  empty,    // nothing on it
  badchar,  // shaped as a body line, but a character outside the alphabet
  other,    // anything else: not a line of this method's body
};

struct lineclass {
  linekind kind = linekind::other;
  unsigned count = 0;
  bool exact = false;  // data: as long as the count asks for (one trailing character allowed)
  size_t badat = 0;    // badchar: where the first such character stands
};

// True when c may stand in a body of method m (normaluu, quoteuu or xx). Both UU methods take
// space to back-quote, also with the top bit set (a parity bit added on the way); XX its 64.
constexpr bool inalphabet(char c, method m) {
  if (m == method::xx) return untranslate(c, m) != 0 || c == xxstring[0];
  const unsigned u = static_cast<unsigned char>(c) & 0x7Fu;
  return u >= 0x20 && u <= 0x60;
}

// The characters a body line of this count needs: the count character and four per group.
constexpr size_t neededfor(unsigned count) {
  return 1 + 4 * ((count + 2) / 3);
}

// The longest body line: count 63 and one trailing character.
inline constexpr size_t longestbodyline = neededfor(63) + 1;

// Reads `line` (at least its first longestbodyline characters; `length` is its whole length,
// newline excluded) as a line of a body of method m. A line one character longer than its
// count needs is that line with a trailing character (a sequence letter or a checksum),
// whatever the character. Under normal UU a line shorter than its count needs may be one
// whose trailing spaces were stripped (not exact), when its count is one encoders write (45 at
// most), all its characters are of the alphabet and it does not end in a space itself; the
// body decides whether it was.
lineclass classify(std::string_view line, std::uint64_t length, method m);

}  // namespace vorn::codec
