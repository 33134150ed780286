// The kernel set of one instruction set: every generic kernel built over its vector type.
// Included last by each instruction-set file, after it defines VORN_TARGET, VORN_SIMD and
// VORN_KERNELSET (the name of the set) and declares VORN_SIMD::vector.
#if !defined(VORN_TARGET) || !defined(VORN_SIMD) || !defined(VORN_KERNELSET)
#error "define VORN_TARGET, VORN_SIMD and VORN_KERNELSET first"
#endif

#include "codec/simd/base64lines.hpp"
#include "codec/simd/fulllines.hpp"
#include "codec/simd/yencruns.hpp"

namespace vorn::codec {

const kernels VORN_KERNELSET = {VORN_SIMD::encodelines<VORN_SIMD::vector>,
                                VORN_SIMD::decodelines<VORN_SIMD::vector>,
                                VORN_SIMD::encodebase64lines<VORN_SIMD::vector>,
                                VORN_SIMD::decodebase64lines<VORN_SIMD::vector>,
                                VORN_SIMD::yencencoderun<VORN_SIMD::vector>,
                                VORN_SIMD::yencdecodeline<VORN_SIMD::vector>,
                                VORN_SIMD::yencdecodetoline<VORN_SIMD::vector>};

}  // namespace vorn::codec
