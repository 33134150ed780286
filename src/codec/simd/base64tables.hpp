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

// The base64 values by nibbles, with the members found as for XX: a character's value is the
// character plus the offset of its high nibble, lowered to 63 if above. "+" and "/" share a
// high nibble: its offset is the one of "+", which puts "/" at 66 and so at 63.
struct base64nibbles {
  nibblemembers member;
  signed char offset[16];  // by high nibble
};

consteval base64nibbles makebase64nibbles() {
  base64nibbles t{makenibblemembers(method::base64), {}};
  // Each high nibble takes the offset of its character of the lowest value.
  for (unsigned v = 64; v-- > 0;) {
    const auto c = static_cast<unsigned char>(translate(v, method::base64));
    t.offset[c >> 4] = static_cast<signed char>(static_cast<int>(v) - c);
  }
  return t;
}

inline constexpr base64nibbles base64table = makebase64nibbles();

// Every character of the alphabet, and none outside it, must read as a member, and every
// member as its value.
consteval bool base64nibblesagree() {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned h = c >> 4u, l = c & 15u;
    const bool member = c < 0x80 && (base64table.member.rows[l] & base64table.member.row[h]) != 0;
    const bool inside = c == static_cast<unsigned char>(base64string[0]) ||
                        untranslate(static_cast<char>(c), method::base64) != 0;
    if (member != inside) return false;
    if (!member) continue;
    const auto sum = static_cast<unsigned char>(static_cast<int>(c) + base64table.offset[h]);
    if ((sum > 63 ? 63 : sum) !=
        static_cast<int>(untranslate(static_cast<char>(c), method::base64)))
      return false;
  }
  return true;
}
static_assert(base64nibblesagree());

}  // namespace vorn::codec::simd
