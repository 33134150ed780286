// SSSE3 and AVX2 full-line kernels. Each function carries its own target attribute, so this
// file builds without machine flags and nothing in it runs unless the processor has the
// instructions (the choice is made once, in paths.cpp).
//
// Encoding follows the published SIMD base64 technique: a byte shuffle spreads each 3-byte
// group over 4 bytes, and two multiplies move the four 6-bit fields into place; characters are
// then value + an offset looked up by value class. Decoding maps characters to values
// (arithmetic for UU, nibble lookups for XX), then multiply-adds join four values into three
// bytes.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/kernels.hpp"
#include "codec/tables.hpp"

namespace vorn::codec {

namespace {

#define VORN_SSSE3 __attribute__((target("ssse3")))
#define VORN_AVX2 __attribute__((target("avx2")))

// The XX character offsets (character minus value) by value class: class k of a value v
// counts how many of 0, 1, 11, 37 lie below v, and within a class the alphabet is a run of
// consecutive characters. Built from translate, so it cannot disagree with it.
struct classoffsets {
  signed char offset[16];
};

constexpr classoffsets makexxclasses() {
  classoffsets o{};
  const unsigned first[] = {0, 1, 2, 12, 38};
  for (int k = 0; k < 5; ++k)
    o.offset[k] = static_cast<signed char>(
        static_cast<unsigned char>(translate(first[k], method::xx)) - static_cast<int>(first[k]));
  return o;
}

constexpr classoffsets xxclasses = makexxclasses();

// --- SSSE3 ---------------------------------------------------------------------------------

// The four 6-bit values of each of the first four 3-byte groups of in, one value per byte.
VORN_SSSE3 inline __m128i sixbits128(__m128i in) {
  in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m128i ac =
      _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
  const __m128i bd =
      _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
  return _mm_or_si128(ac, bd);
}

// Characters of 6-bit values. Normal UU adds 0x20 to every value, quote UU the same but 0x60 for
// 0; XX adds the offset of the value's class (offsets holds xxclasses).
template <method m>
VORN_SSSE3 inline __m128i tochars128(__m128i v, __m128i offsets) {
  if constexpr (m == method::normaluu) return _mm_add_epi8(v, _mm_set1_epi8(0x20));
  if constexpr (m == method::quoteuu) {
    const __m128i zero = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x20)),
                        _mm_and_si128(zero, _mm_set1_epi8(0x40)));
  }
  __m128i k = _mm_setzero_si128();
  k = _mm_sub_epi8(k, _mm_cmpgt_epi8(v, _mm_set1_epi8(0)));
  k = _mm_sub_epi8(k, _mm_cmpgt_epi8(v, _mm_set1_epi8(1)));
  k = _mm_sub_epi8(k, _mm_cmpgt_epi8(v, _mm_set1_epi8(11)));
  k = _mm_sub_epi8(k, _mm_cmpgt_epi8(v, _mm_set1_epi8(37)));
  return _mm_add_epi8(v, _mm_shuffle_epi8(offsets, k));
}

template <method m>
VORN_SSSE3 void encodelines_ssse3(const unsigned char* src, size_t lines, char* dst) {
  const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xxclasses.offset));
  const char count = encodetablefor(m).single[linebytes];
  for (size_t i = 0; i < lines; ++i, src += linebytes, dst += fulllinelength) {
    dst[0] = count;
    // 12 bytes to 16 characters, four times; the last step carries 9 bytes and its surplus
    // lands where the newline and the next line go, written afterwards.
    for (int k = 0; k < 4; ++k) {
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 1 + 16 * k),
                       tochars128<m>(sixbits128(in), offsets));
    }
    dst[61] = '\n';
  }
}

// The XX alphabet by nibbles, built from untranslate: a character is in the alphabet when the
// bit of its high nibble is set in the entry of its low nibble, and its value is then the
// character plus the offset of its high nibble. "+" (value 0) counts as outside: a character
// outside reads as 0 too.
struct xxnibbles {
  signed char offset[16];  // by high nibble
  unsigned char rows[16];  // by low nibble: a bit for each high nibble 0 to 7
  unsigned char row[16];   // by high nibble: its bit
};

constexpr xxnibbles makexxnibbles() {
  xxnibbles t{};
  for (unsigned h = 0; h < 8; ++h) t.row[h] = static_cast<unsigned char>(1u << h);
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned v = untranslate(static_cast<char>(c), method::xx);
    if (v == 0) continue;
    const unsigned h = c >> 4, l = c & 15u;
    t.rows[l] = static_cast<unsigned char>(t.rows[l] | (1u << h));
    t.offset[h] = static_cast<signed char>(static_cast<int>(v) - static_cast<int>(c));
  }
  return t;
}

constexpr xxnibbles xxtable = makexxnibbles();

// Each high nibble's characters must share one offset, or the table cannot describe them.
constexpr bool xxnibblesagree() {
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned v = untranslate(static_cast<char>(c), method::xx);
    if (v != 0 && static_cast<int>(c) + xxtable.offset[c >> 4] != static_cast<int>(v)) return false;
  }
  return true;
}
static_assert(xxnibblesagree());

VORN_SSSE3 inline __m128i load128(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// 6-bit values of characters. UU: (c - 0x20) AND 0x3F, which is (c XOR 0x20) AND 0x3F and gives
// the back-quote 0 as well. XX: the position in the alphabet, 0 outside it.
template <bool xx>
VORN_SSSE3 inline __m128i tovalues128(__m128i c) {
  if constexpr (!xx) {
    return _mm_and_si128(_mm_xor_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x3F));
  } else {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(c, 4), nibble);
    const __m128i lo = _mm_and_si128(c, nibble);
    const __m128i member = _mm_and_si128(_mm_shuffle_epi8(load128(xxtable.rows), lo),
                                         _mm_shuffle_epi8(load128(xxtable.row), hi));
    const __m128i value = _mm_add_epi8(c, _mm_shuffle_epi8(load128(xxtable.offset), hi));
    return _mm_andnot_si128(_mm_cmpeq_epi8(member, _mm_setzero_si128()), value);
  }
}

// Four values per 32-bit lane to three bytes, the twelve bytes packed at the front.
VORN_SSSE3 inline __m128i pack128(__m128i v) {
  const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(groups,
                          _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

template <bool xx>
VORN_SSSE3 size_t decodelines_ssse3(const unsigned char* src, size_t maxlines, char* dst) {
  const decodetable& t = decodetablefor(xx ? method::xx : method::normaluu);
  const __m128i newline = _mm_set1_epi8('\n');
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += fulllinelength, dst += linebytes) {
    if (t.value[src[0]] != linebytes || src[61] != '\n') break;
    __m128i c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 1 + 16 * k));
    const int early = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c[0], newline),
                                                                  _mm_cmpeq_epi8(c[1], newline)),
                                                     _mm_cmpeq_epi8(c[2], newline))) |
                      (_mm_movemask_epi8(_mm_cmpeq_epi8(c[3], newline)) & 0x0FFF);
    if (early != 0) break;
    for (int k = 0; k < 4; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12 * k), pack128(tovalues128<xx>(c[k])));
  }
  return lines;
}

void encodelinesdispatch_ssse3(const unsigned char* src, size_t lines, char* dst, method m) {
  if (m == method::normaluu) return encodelines_ssse3<method::normaluu>(src, lines, dst);
  if (m == method::quoteuu) return encodelines_ssse3<method::quoteuu>(src, lines, dst);
  encodelines_ssse3<method::xx>(src, lines, dst);
}

size_t decodelinesdispatch_ssse3(const unsigned char* src, size_t maxlines, char* dst, method m) {
  return m == method::xx ? decodelines_ssse3<true>(src, maxlines, dst)
                         : decodelines_ssse3<false>(src, maxlines, dst);
}

// --- AVX2 ----------------------------------------------------------------------------------

// Bytes src[0..11] in the low lane and src[12..23] in the high lane.
VORN_AVX2 inline __m256i loadgroups256(const unsigned char* src) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

VORN_AVX2 inline __m256i sixbits256(__m256i in) {
  in = _mm256_shuffle_epi8(in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                                1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)),
                                        _mm256_set1_epi32(0x04000040));
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)),
                                        _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(ac, bd);
}

template <method m>
VORN_AVX2 inline __m256i tochars256(__m256i v, __m256i offsets) {
  if constexpr (m == method::normaluu) return _mm256_add_epi8(v, _mm256_set1_epi8(0x20));
  if constexpr (m == method::quoteuu) {
    const __m256i zero = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
    return _mm256_add_epi8(_mm256_add_epi8(v, _mm256_set1_epi8(0x20)),
                           _mm256_and_si256(zero, _mm256_set1_epi8(0x40)));
  }
  __m256i k = _mm256_setzero_si256();
  k = _mm256_sub_epi8(k, _mm256_cmpgt_epi8(v, _mm256_set1_epi8(0)));
  k = _mm256_sub_epi8(k, _mm256_cmpgt_epi8(v, _mm256_set1_epi8(1)));
  k = _mm256_sub_epi8(k, _mm256_cmpgt_epi8(v, _mm256_set1_epi8(11)));
  k = _mm256_sub_epi8(k, _mm256_cmpgt_epi8(v, _mm256_set1_epi8(37)));
  return _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, k));
}

template <method m>
VORN_AVX2 void encodelines_avx2(const unsigned char* src, size_t lines, char* dst) {
  const __m256i offsets = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(xxclasses.offset)));
  const char count = encodetablefor(m).single[linebytes];
  for (size_t i = 0; i < lines; ++i, src += linebytes, dst += fulllinelength) {
    dst[0] = count;
    // 24 bytes to 32 characters, twice; the second step carries 21 bytes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 1),
                        tochars256<m>(sixbits256(loadgroups256(src)), offsets));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 33),
                        tochars256<m>(sixbits256(loadgroups256(src + 24)), offsets));
    dst[61] = '\n';
  }
}

// A 16-byte table in both lanes.
VORN_AVX2 inline __m256i load256(const void* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

template <bool xx>
VORN_AVX2 inline __m256i tovalues256(__m256i c) {
  if constexpr (!xx) {
    return _mm256_and_si256(_mm256_xor_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x3F));
  } else {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
    const __m256i lo = _mm256_and_si256(c, nibble);
    const __m256i member = _mm256_and_si256(_mm256_shuffle_epi8(load256(xxtable.rows), lo),
                                            _mm256_shuffle_epi8(load256(xxtable.row), hi));
    const __m256i value = _mm256_add_epi8(c, _mm256_shuffle_epi8(load256(xxtable.offset), hi));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(member, _mm256_setzero_si256()), value);
  }
}

// 32 values to 24 bytes, packed at the front.
VORN_AVX2 inline __m256i pack256(__m256i v) {
  const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i lanes = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                               5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

template <bool xx>
VORN_AVX2 size_t decodelines_avx2(const unsigned char* src, size_t maxlines, char* dst) {
  const decodetable& t = decodetablefor(xx ? method::xx : method::normaluu);
  const __m256i newline = _mm256_set1_epi8('\n');
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += fulllinelength, dst += linebytes) {
    if (t.value[src[0]] != linebytes || src[61] != '\n') break;
    const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 1));
    const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 33));
    const unsigned early =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c0, newline))) |
        (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c1, newline))) & 0x0FFFFFFFu);
    if (early != 0) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pack256(tovalues256<xx>(c0)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 24), pack256(tovalues256<xx>(c1)));
  }
  return lines;
}

void encodelinesdispatch_avx2(const unsigned char* src, size_t lines, char* dst, method m) {
  if (m == method::normaluu) return encodelines_avx2<method::normaluu>(src, lines, dst);
  if (m == method::quoteuu) return encodelines_avx2<method::quoteuu>(src, lines, dst);
  encodelines_avx2<method::xx>(src, lines, dst);
}

size_t decodelinesdispatch_avx2(const unsigned char* src, size_t maxlines, char* dst, method m) {
  return m == method::xx ? decodelines_avx2<true>(src, maxlines, dst)
                         : decodelines_avx2<false>(src, maxlines, dst);
}

}  // namespace

const kernels ssse3kernels = {encodelinesdispatch_ssse3, decodelinesdispatch_ssse3};
const kernels avx2kernels = {encodelinesdispatch_avx2, decodelinesdispatch_avx2};

}  // namespace vorn::codec

#endif
