// The full-line kernels written once over a vector type V, for every instruction set.
//
// Included once by each instruction-set file, after it defines VORN_TARGET (the target
// attribute every function here carries) and VORN_SIMD (its namespace) and declares its V.
// Everything has internal linkage, so no instance built for one instruction set can stand in
// for another's at link time.
//
// V holds: reg; width (bytes per register); zero, loadu, storeu, set1 (a byte), set1x4 (a
// 32-bit word); lanes (a 16-byte table in every 16-byte lane); shuffle (within each lane);
// add, sub, subsu8, minu8, cmpeq, cmpgt (bytes); and_, andnot, or_, xor_; srli16; mulhi_epu16,
// mullo_epi16, maddubs, madd; movemask; loadgroups (3 bytes of every 4 a register takes, lane
// by lane: the first 12 bytes into each 16-byte lane) and groupreach (how many bytes it reads);
// loadgroupsafter (the same from a load that may start up to 4 bytes before them) and
// spreadafter (the spreadgroups shuffle turned to its layout);
// packlanes (the 12 bytes at the front of each lane to the front of the register). A V of two
// lanes also holds loadhalves, storelow and storehigh (a lane from or to anywhere).
//
// Encoding follows the published SIMD base64 technique: a byte shuffle spreads each 3-byte
// group over 4 bytes, and two multiplies move the four 6-bit fields into place; characters are
// then value + an offset looked up by value class. Decoding maps characters to values
// (arithmetic for UU, nibble lookups for XX), then multiply-adds join four values into three
// bytes.
#pragma once

#if !defined(VORN_TARGET) || !defined(VORN_SIMD)
#error "define VORN_TARGET and VORN_SIMD first"
#endif

#include <cstddef>

#include "codec/core.hpp"
#include "codec/kernels.hpp"
#include "codec/simd/xxtables.hpp"
#include "codec/tables.hpp"

namespace vorn::codec::VORN_SIMD {

namespace {

// How a full line splits into register steps at V's width.
template <class V>
struct steps {
  static constexpr size_t chars = fulllinelength - 2;  // the data characters
  static constexpr size_t count = (chars + V::width - 1) / V::width;
  static constexpr size_t bytes = V::width / 4 * 3;  // the bytes of one register of characters
  // Lanes of the last register that hold data characters; the rest hold the newline and
  // the next line.
  static constexpr size_t lastlanes = chars - V::width * (count - 1);
  static_assert(count >= 2 && lastlanes < 32 && bytes * count >= linebytes);
  static constexpr unsigned lastmask = (1u << lastlanes) - 1;

  // What runs past the last line: encode reads bytes and writes characters beyond it, decode
  // the other way round.
  static constexpr size_t charsover = 1 + V::width * count - fulllinelength;
  static_assert(bytes * (count - 1) + V::groupreach - linebytes <= kernelreadslack);
  static_assert(charsover <= kernelwriteslack && charsover <= kernelreadslack);
  static_assert(bytes * (count - 1) + V::width - linebytes <= kernelwriteslack);
};

// The XX decoder's steps: the last ends flush with the data characters, re-reading part of
// the step before it, so no register holds the newline or the next line and none needs a
// mask; its bytes overlap those of the step before it too.
template <class V>
struct flushsteps {
  static constexpr size_t count = steps<V>::count;
  static constexpr size_t charat(size_t k) {  // from the count character
    return k + 1 < count ? 1 + V::width * k : fulllinelength - 1 - V::width;
  }
  static constexpr size_t byteat(size_t k) { return (charat(k) - 1) / 4 * 3; }
  static_assert((charat(count - 1) - 1) % 4 == 0);
  static_assert(byteat(count - 1) + V::width - linebytes <= kernelwriteslack);
};

// Per lane: bytes 1 0 2 1 of each 3-byte group, so each 32-bit word holds one group with its
// fields in reach of the multiplies.
alignas(16) constexpr signed char spreadgroups[16] = {1, 0, 2, 1, 4,  3, 5,  4,
                                                      7, 6, 8, 7, 10, 9, 11, 10};
// Per lane: the three bytes of each 32-bit word, high first, packed at the front.
alignas(16) constexpr signed char packgroups[16] = {2, 1,  0,  6,  5,  4,  10, 9,
                                                    8, 14, 13, 12, -1, -1, -1, -1};

// The 3-byte groups at src spread as the multiplies take them. A step whose bytes may be read
// from 4 before src (any step of a call but its first) takes them as V::loadgroupsafter lays
// them out, which with two lanes is one load instead of two and a lane insert.
template <class V>
struct grouploads {
  using reg = typename V::reg;
  reg spread, spreadafter;

  VORN_TARGET grouploads()
      : spread(V::keep(V::lanes(spreadgroups))), spreadafter(V::keep(V::spreadafter(spread))) {}

  VORN_TARGET reg at(const unsigned char* src) const {
    return V::shuffle(V::loadgroups(src), spread);
  }
  VORN_TARGET reg after(const unsigned char* src) const {
    return V::shuffle(V::loadgroupsafter(src), spreadafter);
  }
  VORN_TARGET reg at(const unsigned char* src, bool first) const {
    return first ? at(src) : after(src);
  }
};

// The four 6-bit values of each 3-byte group, one value per byte, from the groups spread as
// grouploads gives them.
template <class V>
VORN_TARGET inline typename V::reg sixbits(typename V::reg in) {
  const auto ac = V::mulhi_epu16(V::and_(in, V::set1x4(0x0FC0FC00)), V::set1x4(0x04000040));
  const auto bd = V::mullo_epi16(V::and_(in, V::set1x4(0x003F03F0)), V::set1x4(0x01000010));
  return V::or_(ac, bd);
}

// Characters of 6-bit values. Normal UU adds 0x20 to every value, quote UU the same but 0x60 for
// 0, which is (v - 1) mod 64 + 0x21: the wrapped 0 - 1 is the one byte above 63, and the least
// of it and 63 is the mod; XX adds the offset of the value's class (offsets holds xxclasses; see
// xxclass).
template <class V, method m>
VORN_TARGET inline typename V::reg tochars(typename V::reg v, typename V::reg offsets) {
  if constexpr (m == method::normaluu) {
    return V::add(v, V::set1(0x20));
  } else if constexpr (m == method::quoteuu) {
    return V::add(V::minu8(V::sub(v, V::set1(1)), V::set1(63)), V::set1(0x21));
  } else {
    const auto k = V::sub(V::minu8(v, V::set1(12)), V::cmpgt(v, V::set1(37)));
    return V::add(v, V::shuffle(offsets, k));
  }
}

template <class V, method m>
VORN_TARGET void encodewith(const unsigned char* src, size_t lines, char* dst) {
  using s = steps<V>;
  const auto offsets = V::lanes(simd::xxclasses.offset);
  const grouploads<V> g;
  const char count = encodetablefor(m).single[linebytes];
  for (size_t i = 0; i < lines; ++i, src += linebytes, dst += fulllinelength) {
    dst[0] = count;
    // The last step carries fewer bytes than a register's worth; its surplus lands where the
    // newline and the next line go, written afterwards.
    for (size_t k = 0; k < s::count; ++k)
      V::storeu(dst + 1 + V::width * k,
                tochars<V, m>(sixbits<V>(g.at(src + s::bytes * k, i == 0 && k == 0)), offsets));
    dst[fulllinelength - 1] = '\n';
  }
}

// What every decoder takes, built once before its loop. Each constant is kept opaque to the
// compiler, which otherwise rebuilds byte constants inside the loop from a general register,
// three instructions each time, where it runs out of registers.
template <class V>
struct decoding {
  using reg = typename V::reg;
  reg nibble, pairs, groups, order;

  VORN_TARGET decoding()
      : nibble(V::keep(V::set1(0x0F))),
        pairs(V::keep(V::set1x4(0x01400140))),
        groups(V::keep(V::set1x4(0x00011000))),
        order(V::keep(V::lanes(packgroups))) {}

  // The high nibble of every byte, for the table lookups.
  VORN_TARGET reg high(reg c) const { return V::and_(V::template srli16<4>(c), nibble); }

  // Four values per 32-bit word to three bytes, packed at the front of each 16-byte lane.
  VORN_TARGET reg packinlanes(reg v) const {
    return V::shuffle(V::madd(V::maddubs(v, pairs), groups), order);
  }
  // The same, the bytes of all lanes joined at the front.
  VORN_TARGET reg pack(reg v) const { return V::packlanes(packinlanes(v)); }
};

// An alphabet by nibbles (nibblemembers) and what turns its characters into values by high
// nibble: offsets whose sums a saturating step brings into range (base64nibbles), or
// subtrahends taken with saturation (xxnibbles).
template <class V>
struct nibblelookup {
  using reg = typename V::reg;
  reg rows, row, offset;

  template <class table>
  VORN_TARGET nibblelookup(const simd::nibblemembers& m, const table& offsets)
      : rows(V::keep(V::lanes(m.rows))),
        row(V::keep(V::lanes(m.row))),
        offset(V::keep(V::lanes(offsets))) {}

  // Nonzero in the bytes of characters of the alphabet, 0 in every other byte, from 0x80 on
  // too (the low-nibble lookup takes the character itself).
  VORN_TARGET reg members(reg c, reg hi) const {
    return V::and_(V::shuffle(rows, c), V::shuffle(row, hi));
  }
  VORN_TARGET reg sums(reg c, reg hi) const { return V::add(c, V::shuffle(offset, hi)); }
  VORN_TARGET reg differences(reg c, reg hi) const { return V::subsu8(c, V::shuffle(offset, hi)); }
};

// Among the data characters, a newline means a shorter line, and a carriage return or a Ctrl-Z
// a line that text mode changes: all are left to the general path, as is any other byte
// outside the alphabet, which the general path reports.
template <class V>
VORN_TARGET size_t decodeuu(const unsigned char* src, size_t maxlines, char* dst) {
  using s = steps<V>;
  const auto count = static_cast<unsigned char>(translate(linebytes, method::normaluu));
  const decoding<V> d;
  // Bytes of the alphabet, space to back-quote: moved by 0x60, exactly those land at -128 to
  // -64 as signed bytes, one compare. Their values are (c - 0x20) AND 0x3F, which is
  // (c XOR 0x20) AND 0x3F and gives the back-quote 0 as well.
  const auto shift = V::keep(V::set1(0x60)), limit = V::keep(V::set1(-63));
  const auto flip = V::keep(V::set1(0x20)), six = V::keep(V::set1(0x3F));
  const auto inalphabet = [&](typename V::reg c)
                              VORN_TARGET { return V::cmpgt(limit, V::add(c, shift)); };
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += fulllinelength, dst += linebytes) {
    if (src[0] != count || src[fulllinelength - 1] != '\n') break;
    typename V::reg c[s::count];
    for (size_t k = 0; k < s::count; ++k) c[k] = V::loadu(src + 1 + V::width * k);
    auto fine = inalphabet(c[0]);
    for (size_t k = 1; k + 1 < s::count; ++k) fine = V::and_(fine, inalphabet(c[k]));
    const unsigned all = ~0u >> (32 - V::width);
    const unsigned lastfine = V::movemask(inalphabet(c[s::count - 1])) | ~s::lastmask;
    if ((V::movemask(fine) & lastfine & all) != all) break;
    for (size_t k = 0; k < s::count; ++k)
      V::storeu(dst + s::bytes * k, d.pack(V::and_(V::xor_(c[k], flip), six)));
  }
  return lines;
}

// The same for XX: the least membership over the line is 0 when any character is outside.
template <class V>
VORN_TARGET size_t decodexx(const unsigned char* src, size_t maxlines, char* dst) {
  using s = flushsteps<V>;
  const auto count = static_cast<unsigned char>(translate(linebytes, method::xx));
  const decoding<V> d;
  const nibblelookup<V> t(simd::xxtable.member, simd::xxtable.less);
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += fulllinelength, dst += linebytes) {
    if (src[0] != count || src[fulllinelength - 1] != '\n') break;
    // Each register's values are found with its membership, so only values are held until the
    // line is known good, not characters and high nibbles both.
    typename V::reg v[s::count], least = V::zero();
    for (size_t k = 0; k < s::count; ++k) {
      const auto c = V::loadu(src + s::charat(k)), hi = d.high(c), member = t.members(c, hi);
      least = k == 0 ? member : V::minu8(least, member);
      v[k] = t.differences(c, hi);
    }
    if (V::movemask(V::cmpeq(least, V::zero())) != 0) break;
    // In order: the last step's surplus lands where the next line goes.
    for (size_t k = 0; k < s::count; ++k) V::storeu(dst + s::byteat(k), d.pack(v[k]));
  }
  return lines;
}

template <class V>
VORN_TARGET void encodelines(const unsigned char* src, size_t lines, char* dst, method m) {
  if (m == method::normaluu) return encodewith<V, method::normaluu>(src, lines, dst);
  if (m == method::quoteuu) return encodewith<V, method::quoteuu>(src, lines, dst);
  encodewith<V, method::xx>(src, lines, dst);
}

template <class V>
VORN_TARGET size_t decodelines(const unsigned char* src, size_t maxlines, char* dst, method m) {
  return m == method::xx ? decodexx<V>(src, maxlines, dst) : decodeuu<V>(src, maxlines, dst);
}

}  // namespace

}  // namespace vorn::codec::VORN_SIMD
