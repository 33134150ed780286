// The vector operations the x86 widths share. The 128-bit and 256-bit intrinsics differ only
// in their prefix and suffix, so they are named once through VORN_MM(op) (_mm_op, _mm256_op)
// and VORN_SI(op) (_mm_op_si128, _mm256_op_si256).
//
// Included once by each instruction-set file, after it defines VORN_TARGET (the target
// attribute every function here carries), VORN_SIMD (its namespace), VORN_MM and VORN_SI. The
// file adds what differs between the widths (width, lanes, loadgroups, packlanes) in a type
// derived from x86ops. Everything has internal linkage: no instance built for one instruction
// set can stand in for another's at link time.
#if !defined(VORN_TARGET) || !defined(VORN_SIMD) || !defined(VORN_MM) || !defined(VORN_SI)
#error "define VORN_TARGET, VORN_SIMD, VORN_MM and VORN_SI first"
#endif

#include <immintrin.h>

#include <cstddef>

namespace vorn::codec::VORN_SIMD {

namespace {

struct x86ops {
  using reg = decltype(VORN_SI(setzero)());

  VORN_TARGET static reg zero() { return VORN_SI(setzero)(); }
  VORN_TARGET static reg loadu(const void* p) { return VORN_SI(loadu)(static_cast<const reg*>(p)); }
  VORN_TARGET static void storeu(void* p, reg v) { VORN_SI(storeu)(static_cast<reg*>(p), v); }
  VORN_TARGET static reg set1(char c) { return VORN_MM(set1_epi8)(c); }
  VORN_TARGET static reg set1x4(int w) { return VORN_MM(set1_epi32)(w); }
  // The same value, which the compiler can no longer see through: it keeps it in a register
  // or on the stack instead of building it again where it is used.
  VORN_TARGET static reg keep(reg a) {
    __asm__("" : "+x"(a));
    return a;
  }

  // Within each 16-byte lane: byte i of the result is a[idx[i]], or 0 where idx[i] is negative.
  VORN_TARGET static reg shuffle(reg a, reg idx) { return VORN_MM(shuffle_epi8)(a, idx); }

  VORN_TARGET static reg add(reg a, reg b) { return VORN_MM(add_epi8)(a, b); }
  VORN_TARGET static reg sub(reg a, reg b) { return VORN_MM(sub_epi8)(a, b); }
  VORN_TARGET static reg subsu8(reg a, reg b) { return VORN_MM(subs_epu8)(a, b); }  // a-b, or 0
  VORN_TARGET static reg minu8(reg a, reg b) { return VORN_MM(min_epu8)(a, b); }
  VORN_TARGET static reg and_(reg a, reg b) { return VORN_SI(and)(a, b); }
  VORN_TARGET static reg andnot(reg a, reg b) { return VORN_SI(andnot)(a, b); }  // ~a & b
  VORN_TARGET static reg or_(reg a, reg b) { return VORN_SI(or)(a, b); }
  VORN_TARGET static reg xor_(reg a, reg b) { return VORN_SI(xor)(a, b); }
  VORN_TARGET static reg cmpeq(reg a, reg b) { return VORN_MM(cmpeq_epi8)(a, b); }
  VORN_TARGET static reg cmpgt(reg a, reg b) { return VORN_MM(cmpgt_epi8)(a, b); }  // signed

  template <int n>
  VORN_TARGET static reg srli16(reg a) {
    return VORN_MM(srli_epi16)(a, n);
  }
  VORN_TARGET static reg mulhi_epu16(reg a, reg b) { return VORN_MM(mulhi_epu16)(a, b); }
  VORN_TARGET static reg mullo_epi16(reg a, reg b) { return VORN_MM(mullo_epi16)(a, b); }
  // Unsigned bytes of a times signed bytes of b, adjacent products summed to 16 bits.
  VORN_TARGET static reg maddubs(reg a, reg b) { return VORN_MM(maddubs_epi16)(a, b); }
  // 16-bit products, adjacent ones summed to 32 bits.
  VORN_TARGET static reg madd(reg a, reg b) { return VORN_MM(madd_epi16)(a, b); }
  // The top bit of each byte, byte 0 in bit 0.
  VORN_TARGET static unsigned movemask(reg a) {
    return static_cast<unsigned>(VORN_MM(movemask_epi8)(a));
  }
};

}  // namespace

}  // namespace vorn::codec::VORN_SIMD
