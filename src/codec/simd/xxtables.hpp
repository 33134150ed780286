// The XX alphabet as the vector kernels use it, for every width: class offsets for encoding,
// nibble tables for decoding. Built at compile time from translate and untranslate, so they
// cannot disagree with them. Internal to the codec.
#pragma once

#include "codec/core.hpp"

namespace vorn::codec::simd {

// Character offsets (character minus value) by value class, one 16-byte table lookup.
struct classoffsets {
  signed char offset[16];
};

// The class of a value v, as three vector steps find it: min(v, 12), plus 1 above 37. Every
// value below 12 is a class of its own, which takes the three short runs "+", "-" and "0"-"9";
// 12 to 37 ("A"-"Z") is one class and 38 to 63 ("a"-"z") the next.
constexpr unsigned xxclass(unsigned v) {
  return (v < 12 ? v : 12) + (v > 37 ? 1 : 0);
}

consteval classoffsets makexxclasses() {
  classoffsets o{};
  for (unsigned v = 0; v < 64; ++v)
    o.offset[xxclass(v)] = static_cast<signed char>(
        static_cast<unsigned char>(translate(v, method::xx)) - static_cast<int>(v));
  return o;
}

inline constexpr classoffsets xxclasses = makexxclasses();

// Each class must hold one offset, or the table cannot describe it.
consteval bool xxclassesagree() {
  for (unsigned v = 0; v < 64; ++v)
    if (static_cast<int>(v) + xxclasses.offset[xxclass(v)] !=
        static_cast<unsigned char>(translate(v, method::xx)))
      return false;
  return true;
}
static_assert(xxclassesagree());

// An alphabet of characters below 0x80 by nibbles: a character is in it when the bit of its
// high nibble is set in the entry of its low nibble. The low-nibble lookup takes the character
// itself, as a byte shuffle reads only its low nibble and gives 0 from 0x80 on, so every byte
// from 0x80 on reads as outside too.
struct nibblemembers {
  unsigned char rows[16];  // by low nibble: a bit for each high nibble 0 to 7 it is in
  unsigned char row[16];   // by high nibble: its bit (none from 8 on)
};

consteval nibblemembers makenibblemembers(method m) {
  nibblemembers t{};
  for (unsigned h = 0; h < 8; ++h) t.row[h] = static_cast<unsigned char>(1u << h);
  for (unsigned v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(translate(v, m));
    if (c >= 0x80) throw "a character from 0x80 on";
    t.rows[c & 15u] = static_cast<unsigned char>(t.rows[c & 15u] | (1u << (c >> 4)));
  }
  return t;
}

// The XX values by nibbles: a character's value is the character less the subtrahend of its
// high nibble, saturating at 0 (one step at every width). "+" and "-" share a high nibble: its
// subtrahend is the one of "-", which leaves "-" at 1 and takes "+" below 0, so to 0.
struct xxnibbles {
  nibblemembers member;
  unsigned char less[16];  // by high nibble
};

consteval xxnibbles makexxnibbles() {
  xxnibbles t{makenibblemembers(method::xx), {}};
  // Each high nibble takes the subtrahend of its character of the highest value.
  for (unsigned v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(translate(v, method::xx));
    t.less[c >> 4] = static_cast<unsigned char>(c - v);
  }
  return t;
}

inline constexpr xxnibbles xxtable = makexxnibbles();

// Every character of the alphabet, and none outside it, must read as a member, and every
// member as its value.
consteval bool xxnibblesagree() {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned h = c >> 4, l = c & 15u;
    const bool member = c < 0x80 && (xxtable.member.rows[l] & xxtable.member.row[h]) != 0;
    const bool inside = c == static_cast<unsigned char>(xxstring[0]) ||
                        untranslate(static_cast<char>(c), method::xx) != 0;
    if (member != inside) return false;
    if (!member) continue;
    const unsigned less = xxtable.less[h];
    if ((c > less ? c - less : 0) != untranslate(static_cast<char>(c), method::xx)) return false;
  }
  return true;
}
static_assert(xxnibblesagree());

}  // namespace vorn::codec::simd
