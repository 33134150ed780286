#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/base64.hpp"
#include "codec/kernels.hpp"
#include "codec/tables.hpp"
#include "codec/yencsteps.hpp"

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

// A line's bytes, a multiple of 6 and then 3 more: each step takes 6 bytes from one 64-bit
// load (four 12-bit pair indices); the last 3 bytes take one more step.
template <int steps>
inline void encodeline(const unsigned char* src, char* o, const encodetable& t) {
  for (int step = 0; step < steps; ++step, src += 6, o += 8) putquad(o, t, load64be(src) >> 16);
  const std::uint32_t last =
      static_cast<std::uint32_t>(src[0]) << 16 | static_cast<std::uint32_t>(src[1]) << 8 | src[2];
  const auto pair2 =
      static_cast<std::uint32_t>(join(t.pairword[last >> 12], t.pairword[last & 0xFFFu], 16));
  std::memcpy(o, &pair2, 4);
}

void encodelines(const unsigned char* src, size_t lines, char* dst, method m) {
  const encodetable& t = encodetablefor(m);
  for (size_t i = 0; i < lines; ++i, dst += fulllinelength, src += linebytes) {
    dst[0] = t.single[linebytes];
    encodeline<(linebytes - 3) / 6>(src, dst + 1, t);
    dst[61] = '\n';
  }
}

void encodebase64lines(const unsigned char* src, size_t lines, char* dst) {
  const encodetable& t = encodetablefor(method::base64);
  for (size_t i = 0; i < lines; ++i, dst += base64linelength, src += base64linebytes) {
    encodeline<(base64linebytes - 3) / 6>(src, dst, t);
    dst[base64linelength - 1] = '\n';
  }
}

inline void store24be(char* dst, std::uint32_t w) {
  // Writes the low 24 bits big-endian as 4 bytes; the fourth is overwritten by what follows.
  std::uint32_t v = w << 8;
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(dst, &v, 4);
}

// Pre-shifted tables: one lookup per character, one OR per group; the OR of all the groups
// shows any flag a table sets, for one test per line (see decodetable::stopflag).
template <size_t groups>
inline std::uint32_t decodegroups(const unsigned char* c, char* dst,
                                  const std::uint32_t (&shifted)[4][256]) {
  std::uint32_t seen = 0;
  for (size_t g = 0; g < groups; ++g, c += 4) {
    const std::uint32_t w =
        shifted[0][c[0]] | shifted[1][c[1]] | shifted[2][c[2]] | shifted[3][c[3]];
    seen |= w;
    store24be(dst + 3 * g, w);
  }
  return seen;
}

size_t decodelines(const unsigned char* src, size_t maxlines, char* dst, method m) {
  const decodetable& t = decodetablefor(m);
  const auto count = static_cast<unsigned char>(translate(linebytes, m));
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += fulllinelength, dst += linebytes) {
    if (src[0] != count || src[61] != '\n') break;
    if (decodegroups<15>(src + 1, dst, t.shifted) & decodetable::stopflag) break;
  }
  return lines;
}

size_t decodebase64lines(const unsigned char* src, size_t maxlines, char* dst) {
  size_t lines = 0;
  for (; lines < maxlines; ++lines, src += base64linelength, dst += base64linebytes) {
    if (src[base64linelength - 1] != '\n') break;
    if (decodegroups<19>(src, dst, base64decode.shifted) & base64decodetable::invalid) break;
  }
  return lines;
}

size_t yencencoderun(const unsigned char* src, size_t n, char* dst, size_t room, size_t& written) {
  // A local count: the stores through dst could otherwise change what `written` refers to.
  size_t i = 0, w = written;
  while (w < room && i < n) yencsteps::encodebyte(src[i++], dst, w);
  written = w;
  return i;
}

yencdecoded yencdecodeline(const unsigned char* src, size_t n, unsigned char* dst) {
  return yencsteps::decodetail(src, n, 0, dst, 0);
}

size_t yencdecodetoline(const unsigned char* src, size_t n, unsigned char* dst, size_t& size) {
  return yencsteps::decodetailtoline(src, n, 0, dst, 0, size);
}

}  // namespace

const kernels scalarkernels = {encodelines,   decodelines,    encodebase64lines, decodebase64lines,
                               yencencoderun, yencdecodeline, yencdecodetoline};

}  // namespace vorn::codec
