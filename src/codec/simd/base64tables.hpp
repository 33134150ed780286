// The base64 alphabet as the vector kernels use it, for every width: class offsets for
// encoding, nibble tables for decoding and validating. Built at compile time from translate
// and untranslate, so they cannot disagree with them. Internal to the codec.
#pragma once

#include "codec/codec.hpp"
#include "codec/simd/xxtables.hpp"

namespace vorn::codec::simd {

// The first value of each run of consecutive characters in the alphabet: A-Z, a-z, 0-9, +, /.
inline constexpr unsigned base64runs[] = {0, 26, 52, 62, 63};

// Class k of a value v counts how many run starts after the first lie at or below v; the
// offset of a class is its characters minus their values.
consteval classoffsets makebase64classes() {
  classoffsets o{};
  for (int k = 0; k < 5; ++k)
    o.offset[k] = static_cast<signed char>(
        static_cast<unsigned char>(translate(base64runs[k], method::base64)) -
        static_cast<int>(base64runs[k]));
  return o;
}

inline constexpr classoffsets base64classes = makebase64classes();

consteval bool base64classesagree() {
  for (unsigned v = 0; v < 64; ++v) {
    int k = 0;
    for (int r = 1; r < 5; ++r) k += v >= base64runs[r] ? 1 : 0;
    if (static_cast<int>(v) + base64classes.offset[k] !=
        static_cast<unsigned char>(translate(v, method::base64)))
      return false;
  }
  return true;
}
static_assert(base64classesagree());

// The alphabet by nibbles: a character is in it when the bit of its high nibble is set in
// the entry of its low nibble. Its value is the character plus the offset of its high nibble,
// except for "/", which shares its high nibble with "+": its offset stands at the index one
// below (high nibble 1 holds no character of the alphabet).
struct base64nibbles {
  signed char offset[16];  // by high nibble, and "/" at its high nibble minus 1
  unsigned char rows[16];  // by low nibble: a bit for each high nibble 0 to 7
  unsigned char row[16];   // by high nibble: its bit
};

inline constexpr unsigned char base64odd = '/';

consteval base64nibbles makebase64nibbles() {
  base64nibbles t{};
  for (unsigned h = 0; h < 8; ++h) t.row[h] = static_cast<unsigned char>(1u << h);
  for (unsigned v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(translate(v, method::base64));
    const unsigned h = c >> 4u, l = c & 15u;
    t.rows[l] = static_cast<unsigned char>(t.rows[l] | (1u << h));
    t.offset[c == base64odd ? h - 1 : h] = static_cast<signed char>(static_cast<int>(v) - c);
  }
  return t;
}

inline constexpr base64nibbles base64table = makebase64nibbles();

// Every character of the alphabet, and none outside it, must read as its value.
consteval bool base64nibblesagree() {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned h = c >> 4u, l = c & 15u;
    const bool member = h < 8 && (base64table.rows[l] & base64table.row[h]) != 0;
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
    if (base64table.rows[l] & base64table.row[(base64odd >> 4u) - 1]) return false;
  return true;
}
static_assert(base64nibblesagree());

}  // namespace vorn::codec::simd
