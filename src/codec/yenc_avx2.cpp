// The yEnc kernels at 256 bits (AVX2), built as kernels_avx2.cpp is: every function
// carries the target attribute, and nothing here runs unless the processor has the
// instructions (yenckernelsfor chooses).
#if defined(__x86_64__)

#define VORN_TARGET __attribute__((target("avx2")))
#define VORN_SIMD avx2
#define VORN_MM(op) _mm256_##op
#define VORN_SI(op) _mm256_##op##_si256
#include "codec/simd/x86ops.hpp"

namespace vorn::codec::avx2 {

namespace {

struct vector : x86ops {
  static constexpr size_t width = 32;
};

}  // namespace

}  // namespace vorn::codec::avx2

#include "codec/simd/yencruns.hpp"

namespace vorn::codec {

const yenckernels avx2yenckernels = {avx2::yencencoderun<avx2::vector>,
                                     avx2::yencdecodeline<avx2::vector>};

}  // namespace vorn::codec

#endif
