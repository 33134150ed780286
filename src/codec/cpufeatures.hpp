// What the processor offers the kernels, asked without work of our own at startup.
#pragma once

#if defined(__x86_64__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
// The C library's header spells bool as C's _Bool, which only GCC takes in C++.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#define VORN_SPELLED_BOOL 1
#endif
#include <sys/platform/x86.h>
#if defined(VORN_SPELLED_BOOL)
#undef _Bool
#undef VORN_SPELLED_BOOL
#endif
#define VORN_GLIBC_CPU_FEATURES 1
#endif
#endif

namespace vorn::codec {

enum class cpufeature { ssse3, avx2, avx512f, pclmul, vpclmul };

// True when the processor has the feature and the system lets programs use it. The C library
// has already asked the processor before main; GCC's own way asks it all again in a
// constructor of every program that uses it, dozens of CPUID instructions that each leave a
// virtual machine for its host (about 7 % of a small run here).
inline bool cpuhas(cpufeature f) noexcept {
#if defined(VORN_GLIBC_CPU_FEATURES)
  switch (f) {
    case cpufeature::ssse3: return CPU_FEATURE_ACTIVE(SSSE3);
    case cpufeature::avx2: return CPU_FEATURE_ACTIVE(AVX2);
    case cpufeature::avx512f: return CPU_FEATURE_ACTIVE(AVX512F);
    case cpufeature::pclmul: return CPU_FEATURE_ACTIVE(PCLMULQDQ);
    case cpufeature::vpclmul: return CPU_FEATURE_ACTIVE(VPCLMULQDQ);
  }
  return false;
#elif defined(__x86_64__)
  __builtin_cpu_init();
  switch (f) {
    case cpufeature::ssse3: return __builtin_cpu_supports("ssse3");
    case cpufeature::avx2: return __builtin_cpu_supports("avx2");
    case cpufeature::avx512f: return __builtin_cpu_supports("avx512f");
    case cpufeature::pclmul: return __builtin_cpu_supports("pclmul");
    case cpufeature::vpclmul: return __builtin_cpu_supports("vpclmulqdq");
  }
  return false;
#else
  (void)f;
  return false;
#endif
}

}  // namespace vorn::codec
