// The full-line and yEnc kernels at 128 bits (SSSE3). Every function carries the target attribute,
// so this file builds without machine flags and nothing in it runs unless the processor has the
// instructions (the choice is made once, in isa.cpp).
#if defined(__x86_64__)

#define VORN_TARGET __attribute__((target("ssse3")))
#define VORN_SIMD ssse3
#define VORN_MM(op) _mm_##op
#define VORN_SI(op) _mm_##op##_si128
#include "codec/simd/x86ops.hpp"

namespace vorn::codec::ssse3 {

namespace {

// One lane: tables and groups need no spreading or gathering across lanes.
struct vector : x86ops {
  static constexpr size_t width = 16;
  static constexpr size_t groupreach = 16;
  VORN_TARGET static reg lanes(const void* table) { return loadu(table); }
  VORN_TARGET static reg loadgroups(const unsigned char* src) { return loadu(src); }
  VORN_TARGET static reg loadgroupsafter(const unsigned char* src) { return loadu(src); }
  VORN_TARGET static reg spreadafter(reg spread) { return spread; }
  VORN_TARGET static reg packlanes(reg v) { return v; }
};

}  // namespace

}  // namespace vorn::codec::ssse3

#define VORN_KERNELSET ssse3kernels
#include "codec/simd/kernelset.hpp"

#endif
