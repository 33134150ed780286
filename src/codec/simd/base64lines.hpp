// The full-line base64 kernels written once over a vector type V, for every instruction set.
//
// Built on fulllines.hpp, whose guard, includes, V, sixbits, decoding and nibblelookup it
// shares: the groups of three bytes and four 6-bit values are the same as in the UU form; only
// the alphabet and the line differ. Everything has internal linkage, as there.
//
// A line of 57 bytes and 76 characters is not a whole number of registers: the last step
// starts where it ends flush with the line, re-reading part of the step before it, so that
// encoding writes nothing past the line and decoding reads nothing past its newline. With two
// lanes, two lines share that last step, one in each lane, and a line costs two and a half
// steps instead of three.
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
  static_assert(count >= 2 && (base64linebytes - bytes) % 3 == 0);
  static_assert(byteat(count - 1) + V::groupreach - base64linebytes <= kernelreadslack);
  static_assert(byteat(count - 1) + V::width - base64linebytes <= kernelwriteslack);

  // Two lines a step: the lanes of the shared last step start 16 characters and 12 bytes
  // before the end of their lines, and the whole registers before it leave at most that much.
  static constexpr bool paired = V::width == 32;
  static constexpr size_t whole = chars / V::width;
  static constexpr size_t lanechar = chars - 16;
  static constexpr size_t lanebyte = base64linebytes - 12;
  static_assert(!paired || (chars - V::width * whole <= 16 && lanebyte % 3 == 0));
  // Decoding stores the 16 bytes of a lane, 4 past its line.
  static_assert(lanebyte + 16 - base64linebytes <= kernelwriteslack);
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
  const grouploads<V> g;
  constexpr size_t inpair = base64linebytes, outpair = base64linelength;
  size_t i = 0;
  if constexpr (s::paired) {
    for (; i + 2 <= lines; i += 2, src += 2 * inpair, dst += 2 * outpair) {
      for (size_t line = 0; line < 2; ++line)
        for (size_t k = 0; k < s::whole; ++k)
          V::storeu(dst + outpair * line + V::width * k,
                    tobase64<V>(sixbits<V>(g.at(src + inpair * line + s::bytes * k,
                                                i == 0 && line == 0 && k == 0)),
                                offsets));
      const auto last =
          tobase64<V>(sixbits<V>(V::shuffle(
                          V::loadhalves(src + s::lanebyte, src + inpair + s::lanebyte), g.spread)),
                      offsets);
      V::storelow(dst + s::lanechar, last);
      V::storehigh(dst + outpair + s::lanechar, last);
      dst[outpair - 1] = '\n';
      dst[2 * outpair - 1] = '\n';
    }
  }
  for (; i < lines; ++i, src += base64linebytes, dst += base64linelength) {
    for (size_t k = 0; k < s::count; ++k)
      V::storeu(dst + s::charat(k),
                tobase64<V>(sixbits<V>(g.at(src + s::byteat(k), i == 0 && k == 0)), offsets));
    dst[base64linelength - 1] = '\n';
  }
}

template <class V>
VORN_TARGET size_t decodebase64lines(const unsigned char* src, size_t maxlines, char* dst) {
  using s = base64steps<V>;
  constexpr size_t inpair = base64linelength, outpair = base64linebytes;
  const decoding<V> d;
  const nibblelookup<V> t(simd::base64table.member, simd::base64table.offset);
  const auto top = V::keep(V::set1(63));
  // Turns the characters in the registers into their values, and tells whether every one is
  // of the alphabet (the least of their memberships is not 0). Each register is done whole
  // before the next, so no more than one high nibble is held at a time: the pair's five
  // registers and the constants stay within the register file.
  const auto values = [&]<size_t n>(typename V::reg(&c)[n]) VORN_TARGET {
    typename V::reg least = V::zero();
    for (size_t k = 0; k < n; ++k) {
      const auto hi = d.high(c[k]);
      const auto member = t.members(c[k], hi);
      least = k == 0 ? member : V::minu8(least, member);
      c[k] = V::minu8(t.sums(c[k], hi), top);
    }
    return V::movemask(V::cmpeq(least, V::zero())) == 0;
  };
  size_t lines = 0;
  if constexpr (s::paired) {
    // A pair with anything wrong is left to the lines one at a time, which stop where it is.
    for (; lines + 2 <= maxlines; lines += 2, src += 2 * inpair, dst += 2 * outpair) {
      if (src[inpair - 1] != '\n' || src[2 * inpair - 1] != '\n') break;
      typename V::reg c[2 * s::whole + 1];
      for (size_t line = 0; line < 2; ++line)
        for (size_t k = 0; k < s::whole; ++k)
          c[s::whole * line + k] = V::loadu(src + inpair * line + V::width * k);
      c[2 * s::whole] = V::loadhalves(src + s::lanechar, src + inpair + s::lanechar);
      if (!values(c)) break;
      // Each line's last lane goes after the registers before it, which leave their surplus
      // there, and before the next line, over which it runs.
      const auto last = d.packinlanes(c[2 * s::whole]);
      for (size_t line = 0; line < 2; ++line) {
        for (size_t k = 0; k < s::whole; ++k)
          V::storeu(dst + outpair * line + s::bytes * k, d.pack(c[s::whole * line + k]));
        if (line == 0)
          V::storelow(dst + s::lanebyte, last);
        else
          V::storehigh(dst + outpair + s::lanebyte, last);
      }
    }
  }
  for (; lines < maxlines; ++lines, src += base64linelength, dst += base64linebytes) {
    if (src[base64linelength - 1] != '\n') break;
    typename V::reg c[s::count];
    for (size_t k = 0; k < s::count; ++k) c[k] = V::loadu(src + s::charat(k));
    if (!values(c)) break;
    for (size_t k = 0; k < s::count; ++k) V::storeu(dst + s::byteat(k), d.pack(c[k]));
  }
  return lines;
}

}  // namespace

}  // namespace vorn::codec::VORN_SIMD
