// The XX alphabet as the vector kernels use it, for every width: class offsets for encoding,
// nibble tables for decoding. Built at compile time from translate and untranslate, so they
// cannot disagree with them. Internal to the codec.
#pragma once

#include "codec/core.hpp"

namespace vorn::codec::simd {

// The XX character offsets (character minus value) by value class: class k of a value v
// counts how many of 0, 1, 11, 37 lie below v, and within a class the alphabet is a run of
// consecutive characters.
struct classoffsets {
  signed char offset[16];
};

consteval classoffsets makexxclasses() {
  classoffsets o{};
  const unsigned first[] = {0, 1, 2, 12, 38};
  for (int k = 0; k < 5; ++k)
    o.offset[k] = static_cast<signed char>(
        static_cast<unsigned char>(translate(first[k], method::xx)) - static_cast<int>(first[k]));
  return o;
}

inline constexpr classoffsets xxclasses = makexxclasses();

// The XX alphabet by nibbles: a character is in the alphabet when the bit of its high nibble
// is set in the entry of its low nibble, and its value is then the character plus the offset
// of its high nibble. "+" (value 0) counts as outside: a character outside reads as 0 too.
struct xxnibbles {
  signed char offset[16];  // by high nibble
  unsigned char rows[16];  // by low nibble: a bit for each high nibble 0 to 7
  unsigned char row[16];   // by high nibble: its bit
};

consteval xxnibbles makexxnibbles() {
  xxnibbles t{};
  for (unsigned h = 0; h < 8; ++h) t.row[h] = static_cast<unsigned char>(1u << h);
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned v = untranslate(static_cast<char>(c), method::xx);
    if (v == 0) continue;
    const unsigned h = c >> 4, l = c & 15u;
    t.rows[l] = static_cast<unsigned char>(t.rows[l] | (1u << h));
    t.offset[h] = static_cast<signed char>(static_cast<int>(v) - static_cast<int>(c));
  }
  return t;
}

inline constexpr xxnibbles xxtable = makexxnibbles();

// Each high nibble's characters must share one offset, or the table cannot describe them.
consteval bool xxnibblesagree() {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned v = untranslate(static_cast<char>(c), method::xx);
    if (v != 0 && static_cast<int>(c) + xxtable.offset[c >> 4] != static_cast<int>(v)) return false;
  }
  return true;
}
static_assert(xxnibblesagree());

}  // namespace vorn::codec::simd
