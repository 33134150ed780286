#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/kernels.hpp"
#include "codec/tables.hpp"

namespace vorn::codec {

namespace {

inline std::uint64_t load64be(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Joins character pairs into one word whose bytes lie in memory in the order given.
inline std::uint64_t join(std::uint64_t first, std::uint64_t second, unsigned width) {
  if constexpr (std::endian::native == std::endian::little) return first | second << width;
  return first << width | second;
}

// Four 12-bit indices make eight characters, stored at once.
inline void putquad(char* dst, const encodetable& t, std::uint64_t v) {
  const std::uint64_t q =
      join(join(t.pairword[(v >> 36) & 0xFFFu], t.pairword[(v >> 24) & 0xFFFu], 16),
           join(t.pairword[(v >> 12) & 0xFFFu], t.pairword[v & 0xFFFu], 16), 32);
  std::memcpy(dst, &q, 8);
}

// Seven steps take 6 bytes each from one 64-bit load (four 12-bit pair indices); the last
// 3 bytes take one more step.
void encodelines(const unsigned char* src, size_t lines, char* dst, method m) {
  const encodetable& t = encodetablefor(m);
  for (size_t i = 0; i < lines; ++i, dst += fulllinelength) {
    dst[0] = t.single[linebytes];
    char* o = dst + 1;
    for (int step = 0; step < 7; ++step, src += 6, o += 8) putquad(o, t, load64be(src) >> 16);
    const std::uint32_t last =
        static_cast<std::uint32_t>(src[0]) << 16 | static_cast<std::uint32_t>(src[1]) << 8 | src[2];
    const auto pair2 =
        static_cast<std::uint32_t>(join(t.pairword[last >> 12], t.pairword[last & 0xFFFu], 16));
    std::memcpy(o, &pair2, 4);
    dst[61] = '\n';
    src += 3;
  }
}

inline void store24be(char* dst, std::uint32_t w) {
  // Writes the low 24 bits big-endian as 4 bytes; the fourth is overwritten by what follows.
  std::uint32_t v = w << 8;
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(dst, &v, 4);
}

// Pre-shifted tables: one lookup per character, one OR per group, one test per line (see
// decodetable::stopflag).
size_t decodelines(const unsigned char* src, size_t maxlines, char* dst, method m) {
  const decodetable& t = decodetablefor(m);
  const auto count = static_cast<unsigned char>(translate(linebytes, m));
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += fulllinelength, dst += linebytes) {
    if (src[0] != count || src[61] != '\n') break;
    std::uint32_t seen = 0;
    for (size_t g = 0; g < 15; ++g) {
      const unsigned char* c = src + 1 + 4 * g;
      const std::uint32_t w =
          t.shifted[0][c[0]] | t.shifted[1][c[1]] | t.shifted[2][c[2]] | t.shifted[3][c[3]];
      seen |= w;
      store24be(dst + 3 * g, w);
    }
    if (seen & decodetable::stopflag) break;
  }
  return lines;
}

}  // namespace

const kernels scalarkernels = {encodelines, decodelines};

}  // namespace vorn::codec
