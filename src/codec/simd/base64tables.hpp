// The base64 alphabet as the vector kernels use it, for every width: class offsets for
// encoding, nibble tables for decoding and validating. Built at compile time from translate
// and untranslate, so they cannot disagree with them. Internal to the codec.
#pragma once

#include "codec/core.hpp"
#include "codec/simd/xxtables.hpp"

namespace vorn::codec::simd {

// The class of a value v, as two vector steps find it (the published technique of Muła and
// Lemire): v - 51 saturating at 0, plus 1 above 25. It is 0 for A-Z, 1 for a-z, and one class
// of its own for each value from 52 up; the offset of a class is its characters minus their
// values.
constexpr unsigned base64class(unsigned v) {
  return (v > 51 ? v - 51 : 0) + (v > 25 ? 1 : 0);
}

consteval classoffsets makebase64classes() {
  classoffsets o{};
  for (unsigned v = 0; v < 64; ++v)
    o.offset[base64class(v)] = static_cast<signed char>(
        static_cast<unsigned char>(translate(v, method::base64)) - static_cast<int>(v));
  return o;
}

inline constexpr classoffsets base64classes = makebase64classes();

// Each class must hold one offset, or the table cannot describe it.
consteval bool base64classesagree() {
  for (unsigned v = 0; v < 64; ++v)
    if (static_cast<int>(v) + base64classes.offset[base64class(v)] !=
        static_cast<unsigned char>(translate(v, method::base64)))
      return false;
  return true;
}
static_assert(base64classesagree());

// The alphabet by nibbles: high nibbles with the same low nibbles in the alphabet share a
// bit, and a character is outside the alphabet when the bit of its high nibble is set in the
// entry of its low nibble, so one AND per character and one OR per line find any such. A
// character's value is the character plus the offset of its high nibble, except for "/",
// which shares its high nibble with "+": its offset stands at the index one below (high
// nibble 1 holds no character of the alphabet).
struct base64nibbles {
  signed char offset[16];     // by high nibble, and "/" at its high nibble minus 1
  unsigned char outside[16];  // by low nibble: the bits of the high nibbles it is outside of
  unsigned char group[16];    // by high nibble: its bit
};

inline constexpr unsigned char base64odd = '/';

consteval base64nibbles makebase64nibbles() {
  base64nibbles t{};
  unsigned inside[16] = {};  // by high nibble: a bit for each low nibble in the alphabet
  for (unsigned v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(translate(v, method::base64));
    const unsigned h = c >> 4u;
    inside[h] |= 1u << (c & 15u);
    t.offset[c == base64odd ? h - 1 : h] = static_cast<signed char>(static_cast<int>(v) - c);
  }
  unsigned groups = 0;
  for (unsigned h = 0; h < 16; ++h) {
    unsigned g = 0;
    while (g < h && inside[g] != inside[h]) ++g;
    if (g < h) {
      t.group[h] = t.group[g];
      continue;
    }
    t.group[h] = static_cast<unsigned char>(1u << groups++);
    for (unsigned l = 0; l < 16; ++l)
      if ((inside[h] >> l & 1u) == 0)
        t.outside[l] = static_cast<unsigned char>(t.outside[l] | t.group[h]);
  }
  if (groups > 8) throw "more kinds of high nibble than bits";
  return t;
}

inline constexpr base64nibbles base64table = makebase64nibbles();

// Every character of the alphabet, and none outside it, must read as its value.
consteval bool base64nibblesagree() {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned h = c >> 4u, l = c & 15u;
    const bool member = (base64table.outside[l] & base64table.group[h]) == 0;
    const bool inside = c == static_cast<unsigned char>(base64string[0]) ||
                        untranslate(static_cast<char>(c), method::base64) != 0;
    if (member != inside) return false;
    if (!member) continue;
    const int offset = base64table.offset[c == base64odd ? h - 1 : h];
    if (static_cast<int>(c) + offset !=
        static_cast<int>(untranslate(static_cast<char>(c), method::base64)))
      return false;
  }
  // The index below the high nibble of "/" must be free for it.
  for (unsigned l = 0; l < 16; ++l)
    if ((base64table.outside[l] & base64table.group[(base64odd >> 4u) - 1]) == 0) return false;
  return true;
}
static_assert(base64nibblesagree());

}  // namespace vorn::codec::simd
