// The full-line base64 kernels written once over a vector type V, for every instruction set.
//
// Built on fulllines.hpp, whose guard, includes, V, sixbits and pack it shares: the groups of three bytes and four 6-bit values are the same as in the UU form;
// only the alphabet and the line differ. Everything has internal linkage, as there.
//
// A line of 57 bytes and 76 characters is not a whole number of registers: the last step
// starts where it ends flush with the line, re-reading part of the step before it, so that
// encoding writes nothing past the line and decoding reads nothing past its newline.
// Decoding maps characters to values by nibble lookups (the published technique of Muła and
// Lemire) that also tell every character outside the alphabet; any such line, "=" included,
// is left to the general path.
#pragma once

#include "codec/simd/base64tables.hpp"
#include "codec/simd/fulllines.hpp"

namespace vorn::codec::VORN_SIMD {

namespace {

template <class V>
struct base64steps {
  static constexpr size_t chars = base64linelength - 1;
  static constexpr size_t count = (chars + V::width - 1) / V::width;
  static constexpr size_t bytes = V::width / 4 * 3;
  // Where step k starts, in characters and in bytes.
  static constexpr size_t charat(size_t k) {
    return k + 1 < count ? V::width * k : chars - V::width;
  }
  static constexpr size_t byteat(size_t k) {
    return k + 1 < count ? bytes * k : base64linebytes - bytes;
  }
  static constexpr unsigned allbytes = static_cast<unsigned>((1ull << V::width) - 1);
  static_assert(count >= 2 && (base64linebytes - bytes) % 3 == 0);
  static_assert(byteat(count - 1) + V::groupreach - base64linebytes <= kernelreadslack);
  static_assert(byteat(count - 1) + V::width - base64linebytes <= kernelwriteslack);
};

// Characters of 6-bit values: each value plus the offset of its class (see base64class).
template <class V>
VORN_TARGET inline typename V::reg tobase64(typename V::reg v, typename V::reg offsets) {
  const auto k = V::sub(V::subsu8(v, V::set1(51)), V::cmpgt(v, V::set1(25)));
  return V::add(v, V::shuffle(offsets, k));
}

template <class V>
VORN_TARGET void encodebase64lines(const unsigned char* src, size_t lines, char* dst) {
  using s = base64steps<V>;
  const auto offsets = V::lanes(simd::base64classes.offset);
  for (size_t i = 0; i < lines; ++i, src += base64linebytes, dst += base64linelength) {
    for (size_t k = 0; k < s::count; ++k)
      V::storeu(dst + s::charat(k),
                tobase64<V>(sixbits<V>(V::loadgroups(src + s::byteat(k))), offsets));
    dst[base64linelength - 1] = '\n';
  }
}

template <class V>
VORN_TARGET size_t decodebase64lines(const unsigned char* src, size_t maxlines, char* dst) {
  using s = base64steps<V>;
  const auto nibble = V::set1(0x0F);
  const auto outside = V::lanes(simd::base64table.outside);
  const auto group = V::lanes(simd::base64table.group);
  const auto offsets = V::lanes(simd::base64table.offset);
  const auto odd = V::set1(static_cast<char>(simd::base64odd));
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += base64linelength, dst += base64linebytes) {
    if (src[base64linelength - 1] != '\n') break;
    typename V::reg value[s::count];
    auto bad = V::zero();
    for (size_t k = 0; k < s::count; ++k) {
      const auto c = V::loadu(src + s::charat(k));
      const auto hi = V::and_(V::template srli16<4>(c), nibble);
      bad = V::or_(bad, V::and_(V::shuffle(outside, V::and_(c, nibble)), V::shuffle(group, hi)));
      // "/" takes the offset one below its high nibble: the comparison adds -1 there.
      value[k] = V::add(c, V::shuffle(offsets, V::add(hi, V::cmpeq(c, odd))));
    }
    if (V::movemask(V::cmpeq(bad, V::zero())) != s::allbytes) break;
    for (size_t k = 0; k < s::count; ++k) V::storeu(dst + s::byteat(k), pack<V>(value[k]));
  }
  return lines;
}

}  // namespace

}  // namespace vorn::codec::VORN_SIMD
