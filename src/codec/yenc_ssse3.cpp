// The yEnc kernels at 128 bits (SSSE3), built as kernels_ssse3.cpp is: every function
// carries the target attribute, and nothing here runs unless the processor has the
// instructions (yenckernelsfor chooses).
#if defined(__x86_64__)

#define VORN_TARGET __attribute__((target("ssse3")))
#define VORN_SIMD ssse3
#define VORN_MM(op) _mm_##op
#define VORN_SI(op) _mm_##op##_si128
#include "codec/simd/x86ops.hpp"

namespace vorn::codec::ssse3 {

namespace {

struct vector : x86ops {
  static constexpr size_t width = 16;
};

}  // namespace

}  // namespace vorn::codec::ssse3

#include "codec/simd/yencruns.hpp"

namespace vorn::codec {

const yenckernels ssse3yenckernels = {ssse3::yencencoderun<ssse3::vector>,
                                      ssse3::yencdecodeline<ssse3::vector>};

}  // namespace vorn::codec

#endif
