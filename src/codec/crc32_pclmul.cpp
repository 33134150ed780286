// The CRC-32 register by carry-less multiplication: four 128-bit accumulators fold 64 bytes a
// step (the published folding technique for reflected polynomials), then fold into one, whose
// 16 bytes the tables finish with whatever is left. Every function carries the target
// attribute, so this file builds without machine flags; crc32.cpp calls it only where the
// processor has the instruction.
#if defined(__x86_64__)

#include <immintrin.h>

#include "codec/crc32.hpp"

namespace vorn::codec::crc32detail {

namespace {

#define VORN_TARGET __attribute__((target("pclmul")))

// x^e mod P, P = 0x104C11DB7 in the usual bit order.
constexpr std::uint64_t xpowmod(unsigned e) {
  std::uint64_t r = 1;
  for (unsigned i = 0; i < e; ++i) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= 0x104C11DB7ull;
  }
  return r;
}

// A folding constant: x^e mod P bit-reversed into the register's order, and one more bit up,
// because the product of two reflected operands comes out one place low.
constexpr std::uint64_t foldconstant(unsigned e) {
  std::uint64_t v = xpowmod(e), r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r << 1;
}

// Moving 128 bits forward by 512 (four accumulators) or by 128 (one): the low half of the
// register holds the earlier, higher terms, so it takes the larger power.
constexpr std::uint64_t by512lo = foldconstant(4 * 128 + 32), by512hi = foldconstant(4 * 128 - 32);
constexpr std::uint64_t by128lo = foldconstant(128 + 32), by128hi = foldconstant(128 - 32);
static_assert(by512lo == 0x154442BD4ull && by128hi == 0x0CCAA009Eull);

VORN_TARGET inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

VORN_TARGET inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

VORN_TARGET std::uint32_t pclmulupdate(std::uint32_t reg, const unsigned char* p,
                                       size_t n) noexcept {
  // The register joins the first four bytes; from there on the accumulators, read as a
  // message, have the same remainder as everything they have taken in.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(by512hi),
                                      static_cast<long long>(by512lo));
  for (; n >= 64; n -= 64, p += 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(by128hi),
                                      static_cast<long long>(by128lo));
  __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
  for (; n >= 16; n -= 16, p += 16) x = fold(x, k128, load(p));
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  return tablesupdate(tablesupdate(0, last, 16), p, n);
}

#undef VORN_TARGET

}  // namespace vorn::codec::crc32detail

#endif
