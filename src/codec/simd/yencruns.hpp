// The yEnc kernels written once over a vector type V, for every instruction set: a register
// at a time up to the first character that needs the exact step.
//
// Included once by each instruction-set file, after it defines VORN_TARGET and VORN_SIMD
// and declares its V (x86ops and width). Everything has internal linkage.
#pragma once

#if !defined(VORN_TARGET) || !defined(VORN_SIMD)
#error "define VORN_TARGET and VORN_SIMD first"
#endif

#include <bit>
#include <cstddef>

#include "codec/yenc.hpp"
#include "codec/yencsteps.hpp"

namespace vorn::codec::VORN_SIMD {

namespace {

// Where c holds a, b or d, as a byte mask.
template <class V>
VORN_TARGET inline typename V::reg anyof(typename V::reg c, char a, char b, char d) {
  return V::or_(V::or_(V::cmpeq(c, V::set1(a)), V::cmpeq(c, V::set1(b))), V::cmpeq(c, V::set1(d)));
}

// A register of bytes at a time: its characters are stored whole, and those before the first
// that needs an escape, and before room, are kept (the rest are written again after it). The
// escape itself, and the bytes short of a register at the end, take the exact step.
template <class V>
VORN_TARGET size_t yencencoderun(const unsigned char* src, size_t n, char* dst, size_t room,
                                 size_t& written) {
  size_t i = 0, w = written;
  while (w < room && i + V::width <= n) {
    const auto c = V::add(V::loadu(src + i), V::set1(42));
    V::storeu(dst + w, c);
    const unsigned stop = V::movemask(V::or_(anyof<V>(c, '\n', '\r', '='), V::cmpeq(c, V::zero())));
    size_t plain = stop == 0 ? V::width : static_cast<size_t>(std::countr_zero(stop));
    if (plain > room - w) plain = room - w;
    i += plain;
    w += plain;
    if (plain == V::width || w >= room) continue;
    yencsteps::encodebyte(src[i++], dst, w);
  }
  while (w < room && i < n) yencsteps::encodebyte(src[i++], dst, w);
  written = w;
  return i;
}

// One register of characters: its bytes are stored decoded whole, and i and o move past those
// before the first '=', CR or LF. False when it stopped at such a character, src[i].
template <class V>
VORN_TARGET bool plainrun(const unsigned char* src, size_t& i, unsigned char* dst, size_t& o) {
  const auto c = V::loadu(src + i);
  V::storeu(dst + o, V::sub(c, V::set1(42)));
  const unsigned stop = V::movemask(anyof<V>(c, '=', '\r', '\n'));
  if (stop == 0) {
    i += V::width;
    o += V::width;
    return true;
  }
  const auto plain = static_cast<size_t>(std::countr_zero(stop));
  i += plain;
  o += plain;
  return false;
}

// A register of characters at a time: its bytes are stored whole, and those before the first
// '=', CR or LF are kept. Those characters, and the ones short of a register at the end, take
// the exact step.
template <class V>
VORN_TARGET yencdecoded yencdecodeline(const unsigned char* src, size_t n, unsigned char* dst) {
  size_t i = 0, o = 0;
  while (i + V::width <= n) {
    if (plainrun<V>(src, i, dst, o)) continue;
    if (!yencsteps::decodespecial(src, n, i, dst, o)) return {o, i};
  }
  return yencsteps::decodetail(src, n, i, dst, o);
}

// The same up to the line's LF, which the run finds among the characters it stops at anyway:
// the body needs no separate search for the line end.
template <class V>
VORN_TARGET size_t yencdecodetoline(const unsigned char* src, size_t n, unsigned char* dst,
                                    size_t& size) {
  size_t i = 0, o = 0;
  while (i + V::width <= n) {
    if (plainrun<V>(src, i, dst, o)) continue;
    if (src[i] == '\n') {
      size = o;
      return i;
    }
    if (!yencsteps::decodespecial(src, n, i, dst, o)) return n;
  }
  return yencsteps::decodetailtoline(src, n, i, dst, o, size);
}

}  // namespace

}  // namespace vorn::codec::VORN_SIMD
