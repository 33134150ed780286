// The full-line and yEnc kernels at 256 bits (AVX2). Every function carries the target attribute,
// so this file builds without machine flags and nothing in it runs unless the processor has the
// instructions (the choice is made once, in isa.cpp).
#if defined(__x86_64__)

#define VORN_TARGET __attribute__((target("avx2")))
#define VORN_SIMD avx2
#define VORN_MM(op) _mm256_##op
#define VORN_SI(op) _mm256_##op##_si256
#include "codec/simd/x86ops.hpp"

namespace vorn::codec::avx2 {

namespace {

// Two 16-byte lanes. The byte shuffles stay within a lane, so each lane takes its own 12
// bytes of groups and its own copy of every table, and the bytes decoded in the two lanes
// are joined across them at the end.
struct vector : x86ops {
  static constexpr size_t width = 32;
  static constexpr size_t groupreach = 28;
  VORN_TARGET static reg lanes(const void* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(table)));
  }
  // 16 bytes at lo in the low lane, at hi in the high lane.
  VORN_TARGET static reg loadhalves(const void* lo, const void* hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(lo))),
        _mm_loadu_si128(static_cast<const __m128i*>(hi)), 1);
  }
  // src[0..11] in the low lane, src[12..23] in the high lane.
  VORN_TARGET static reg loadgroups(const unsigned char* src) { return loadhalves(src, src + 12); }
  // The same bytes in one load from 4 before src: src[-4..11] in the low lane, so its groups
  // start at byte 4 there and at byte 0 in the high lane.
  VORN_TARGET static reg loadgroupsafter(const unsigned char* src) { return loadu(src - 4); }
  VORN_TARGET static reg spreadafter(reg spread) {
    return _mm256_add_epi8(
        spread, _mm256_setr_epi32(0x04040404, 0x04040404, 0x04040404, 0x04040404, 0, 0, 0, 0));
  }
  VORN_TARGET static void storelow(void* p, reg v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  }
  VORN_TARGET static void storehigh(void* p, reg v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_extracti128_si256(v, 1));
  }
  // 32-bit words 0-2 and 4-6 hold the 24 bytes.
  VORN_TARGET static reg packlanes(reg v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  }
};

}  // namespace

}  // namespace vorn::codec::avx2

#define VORN_KERNELSET avx2kernels
#include "codec/simd/kernelset.hpp"

#endif
