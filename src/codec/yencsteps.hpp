// The exact steps of the yEnc kernels, a character at a time: every kernel set takes what its
// registers cannot with these, and the scalar set takes everything. Internal to the codec.
#pragma once

#include <cstddef>

#include "codec/yenc.hpp"

namespace vorn::codec::yencsteps {

inline constexpr unsigned char offset = 42;
inline constexpr unsigned char escapeoffset = 64;

// Looked up rather than compared: the comparisons become a range test whose branch goes either
// way at random on binary data.
struct charclasses {
  bool critical[256];  // always escaped: NUL, LF, CR, '='
  bool special[256];   // what a data line's plain run stops at: '=', CR, LF
};

inline constexpr charclasses classes = [] {
  charclasses t{};
  for (char c : {'\0', '\n', '\r', '='}) t.critical[static_cast<unsigned char>(c)] = true;
  for (char c : {'=', '\r', '\n'}) t.special[static_cast<unsigned char>(c)] = true;
  return t;
}();

constexpr bool critical(unsigned char c) {
  return classes.critical[c];
}

constexpr bool special(unsigned char c) {
  return classes.special[c];
}

// One byte's character, or its escape, at dst + w.
inline void encodebyte(unsigned char b, char* dst, size_t& w) {
  const auto c = static_cast<unsigned char>(b + offset);
  if (critical(c)) {
    dst[w++] = yencescape;
    dst[w++] = static_cast<char>(c + escapeoffset);
  } else {
    dst[w++] = static_cast<char>(c);
  }
}

// The '=', CR or LF at src[i]: an escape with its character gives a byte, CR and LF nothing.
// False for an '=' at the end or before CR or LF (damage at i).
inline bool decodespecial(const unsigned char* src, size_t n, size_t& i, unsigned char* dst,
                          size_t& o) {
  if (src[i] != yencescape) {
    ++i;
    return true;
  }
  if (i + 1 == n || src[i + 1] == '\r' || src[i + 1] == '\n') return false;
  dst[o++] = static_cast<unsigned char>(src[i + 1] - escapeoffset - offset);
  i += 2;
  return true;
}

// From src[i] to the end of the line.
inline yencdecoded decodetail(const unsigned char* src, size_t n, size_t i, unsigned char* dst,
                              size_t o) {
  while (i < n) {
    if (!special(src[i])) {
      dst[o++] = static_cast<unsigned char>(src[i++] - offset);
    } else if (!decodespecial(src, n, i, dst, o)) {
      return {o, i};
    }
  }
  return {o, yencdecoded::nodamage};
}

// The same up to the LF that ends the line: its index, or n when there is none or the line is
// damaged (see kernels::yencdecodetoline).
inline size_t decodetailtoline(const unsigned char* src, size_t n, size_t i, unsigned char* dst,
                               size_t o, size_t& size) {
  while (i < n) {
    if (!special(src[i])) {
      dst[o++] = static_cast<unsigned char>(src[i++] - offset);
    } else if (src[i] == '\n') {
      size = o;
      return i;
    } else if (!decodespecial(src, n, i, dst, o)) {
      return n;
    }
  }
  return n;
}

}  // namespace vorn::codec::yencsteps
