// The CRC-32 register by carry-less multiplication: four 128-bit accumulators fold 64 bytes a
// step (the published folding technique for reflected polynomials), four 256-bit ones 128
// bytes (VPCLMULQDQ, two products an instruction) or four 512-bit ones 256 bytes (with
// AVX-512, four), then fold into one, whose 16 bytes the tables finish with what is left.
// Every function carries the target attribute, so this file builds without machine flags;
// crc32.cpp calls each only where the processor has the instructions.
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
constexpr std::uint64_t by1024lo = foldconstant(1024 + 32), by1024hi = foldconstant(1024 - 32);
constexpr std::uint64_t by256lo = foldconstant(256 + 32), by256hi = foldconstant(256 - 32);
constexpr std::uint64_t by2048lo = foldconstant(2048 + 32), by2048hi = foldconstant(2048 - 32);
static_assert(by512lo == 0x154442BD4ull && by128hi == 0x0CCAA009Eull);

VORN_TARGET inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

VORN_TARGET inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VORN_TARGET inline __m128i pair(std::uint64_t lo, std::uint64_t hi) {
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// The last accumulator and what is left after it, to the register.
VORN_TARGET inline std::uint32_t finish(__m128i x, const unsigned char* p, size_t n) {
  const __m128i k128 = pair(by128lo, by128hi);
  for (; n >= 16; n -= 16, p += 16) x = fold(x, k128, load(p));
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  return tablesupdate(tablesupdate(0, last, 16), p, n);
}

#define VORN_WIDE __attribute__((target("avx2,pclmul,vpclmulqdq")))

// The same fold on both 128-bit lanes at once.
VORN_WIDE inline __m256i fold(__m256i acc, __m256i k, __m256i next) {
  const __m256i lo = _mm256_clmulepi64_epi128(acc, k, 0x00);
  const __m256i hi = _mm256_clmulepi64_epi128(acc, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

VORN_WIDE inline __m256i load256(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VORN_WIDE inline __m256i pairs(std::uint64_t lo, std::uint64_t hi) {
  return _mm256_broadcastsi128_si256(pair(lo, hi));
}

}  // namespace

VORN_WIDE std::uint32_t vpclmulupdate(std::uint32_t reg, const unsigned char* p,
                                      size_t n) noexcept {
  __m256i x0 = _mm256_xor_si256(load256(p),
                                _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m256i x1 = load256(p + 32), x2 = load256(p + 64), x3 = load256(p + 96);
  p += 128;
  n -= 128;
  const __m256i k1024 = pairs(by1024lo, by1024hi);
  for (; n >= 128; n -= 128, p += 128) {
    x0 = fold(x0, k1024, load256(p));
    x1 = fold(x1, k1024, load256(p + 32));
    x2 = fold(x2, k1024, load256(p + 64));
    x3 = fold(x3, k1024, load256(p + 96));
  }
  const __m256i k256 = pairs(by256lo, by256hi);
  __m256i y = fold(fold(fold(x0, k256, x1), k256, x2), k256, x3);
  for (; n >= 32; n -= 32, p += 32) y = fold(y, k256, load256(p));
  // The low lane holds the earlier 16 bytes: it folds onto the high one.
  const __m128i x =
      fold(_mm256_castsi256_si128(y), pair(by128lo, by128hi), _mm256_extracti128_si256(y, 1));
  return finish(x, p, n);
}

#undef VORN_WIDE

namespace {

#define VORN_WIDEST __attribute__((target("avx512f,pclmul,vpclmulqdq")))

VORN_WIDEST inline __m512i fold(__m512i acc, __m512i k, __m512i next) {
  const __m512i lo = _mm512_clmulepi64_epi128(acc, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(acc, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

VORN_WIDEST inline __m512i load512(const unsigned char* p) {
  return _mm512_loadu_si512(p);
}

// Written out rather than broadcast: GCC's broadcast and extract intrinsics warn of an
// undefined operand they use inside.
VORN_WIDEST inline __m512i pairs4(std::uint64_t lo, std::uint64_t hi) {
  const auto l = static_cast<long long>(lo), h = static_cast<long long>(hi);
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

}  // namespace

VORN_WIDEST std::uint32_t avx512update(std::uint32_t reg, const unsigned char* p,
                                       size_t n) noexcept {
  __m512i x0 = _mm512_xor_si512(load512(p),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m512i x1 = load512(p + 64), x2 = load512(p + 128), x3 = load512(p + 192);
  p += 256;
  n -= 256;
  const __m512i k2048 = pairs4(by2048lo, by2048hi);
  for (; n >= 256; n -= 256, p += 256) {
    x0 = fold(x0, k2048, load512(p));
    x1 = fold(x1, k2048, load512(p + 64));
    x2 = fold(x2, k2048, load512(p + 128));
    x3 = fold(x3, k2048, load512(p + 192));
  }
  const __m512i k512 = pairs4(by512lo, by512hi);
  __m512i y = fold(fold(fold(x0, k512, x1), k512, x2), k512, x3);
  for (; n >= 64; n -= 64, p += 64) y = fold(y, k512, load512(p));
  // The four lanes, earliest first, fold onto each other.
  alignas(64) unsigned char lanes[64];
  _mm512_store_si512(lanes, y);
  const __m128i k128 = pair(by128lo, by128hi);
  __m128i x = fold(load(lanes), k128, load(lanes + 16));
  x = fold(x, k128, load(lanes + 32));
  x = fold(x, k128, load(lanes + 48));
  return finish(x, p, n);
}

#undef VORN_WIDEST

VORN_TARGET std::uint32_t pclmulupdate(std::uint32_t reg, const unsigned char* p,
                                       size_t n) noexcept {
  // The register joins the first four bytes; from there on the accumulators, read as a
  // message, have the same remainder as everything they have taken in.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = pair(by512lo, by512hi);
  for (; n >= 64; n -= 64, p += 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
  }
  const __m128i k128 = pair(by128lo, by128hi);
  return finish(fold(fold(fold(x0, k128, x1), k128, x2), k128, x3), p, n);
}

#undef VORN_TARGET

}  // namespace vorn::codec::crc32detail

#endif
