// The yEnc run kernels written once over a vector type V, for every instruction set: a
// register of bytes at a time while no character in it needs the exact path.
//
// Included once by each yEnc instruction-set file, after it defines VORN_TARGET and VORN_SIMD
// and declares its V (x86ops and width). Everything has internal linkage.
#pragma once

#if !defined(VORN_TARGET) || !defined(VORN_SIMD)
#error "define VORN_TARGET and VORN_SIMD first"
#endif

#include <bit>
#include <cstddef>

namespace vorn::codec::VORN_SIMD {

namespace {

// Where c holds a, b or d, as a byte mask.
template <class V>
VORN_TARGET inline typename V::reg anyof(typename V::reg c, char a, char b, char d) {
  return V::or_(V::or_(V::cmpeq(c, V::set1(a)), V::cmpeq(c, V::set1(b))), V::cmpeq(c, V::set1(d)));
}

// One register at src + at, its characters (or bytes) stored at dst + at; the bits of those
// that end the run.
template <class V, bool encode>
VORN_TARGET inline unsigned step(const unsigned char* src, size_t at, unsigned char* dst) {
  const auto in = V::loadu(src + at);
  if constexpr (encode) {
    const auto c = V::add(in, V::set1(42));
    V::storeu(dst + at, c);
    return V::movemask(V::or_(anyof<V>(c, '\n', '\r', '='), V::cmpeq(c, V::zero())));
  } else {
    V::storeu(dst + at, V::sub(in, V::set1(42)));
    return V::movemask(anyof<V>(in, '=', '\r', '\n'));
  }
}

template <bool encode>
inline bool plainbyte(const unsigned char* src, size_t at, unsigned char* dst) {
  if constexpr (encode) {
    const auto c = static_cast<unsigned char>(src[at] + 42);
    dst[at] = c;
    return c != '\0' && c != '\n' && c != '\r' && c != '=';
  } else {
    const unsigned char c = src[at];
    dst[at] = static_cast<unsigned char>(c - 42);
    return c != '=' && c != '\r' && c != '\n';
  }
}

// Runs of whole registers; the last, short one is taken by a register ending flush with n,
// which writes again what the one before it wrote, the same values, and whose bits for those
// are shifted out. Below one register, byte by byte.
template <class V, bool encode>
VORN_TARGET size_t run(const unsigned char* src, size_t n, unsigned char* dst) {
  size_t i = 0;
  if (n < V::width) {
    while (i < n && plainbyte<encode>(src, i, dst)) ++i;
    return i;
  }
  for (; i + V::width <= n; i += V::width)
    if (const unsigned stop = step<V, encode>(src, i, dst))
      return i + static_cast<size_t>(std::countr_zero(stop));
  if (i == n) return n;
  const size_t at = n - V::width;
  if (const unsigned stop = step<V, encode>(src, at, dst) >> (i - at))
    return i + static_cast<size_t>(std::countr_zero(stop));
  return n;
}

template <class V>
VORN_TARGET size_t yencencoderun(const unsigned char* src, size_t n, char* dst) {
  return run<V, true>(src, n, reinterpret_cast<unsigned char*>(dst));
}

template <class V>
VORN_TARGET size_t yencdecoderun(const unsigned char* src, size_t n, unsigned char* dst) {
  return run<V, false>(src, n, dst);
}

}  // namespace

}  // namespace vorn::codec::VORN_SIMD
