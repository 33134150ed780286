#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "codec/codec.hpp"
#include "codec/tables.hpp"

namespace vorn::codec {

namespace {

// Lines per read: the input block is a whole number of lines, so only the last block of the
// input can hold a partial line.
constexpr size_t blocklines = 1024;
// Lines encoded per reservation in the output buffer.
constexpr size_t batchlines = platform::outfile::capacity / fulllinelength / 4;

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

// Encodes one full line of 45 bytes into 62 characters: count, 60 data characters, newline.
// Seven steps take 6 bytes each from one 64-bit load (four 12-bit pair indices); the last
// 3 bytes take one more step.
inline void encodefullline(const unsigned char* src, char* dst, const encodetable& t) {
  dst[0] = t.single[linebytes];
  char* o = dst + 1;
  for (int step = 0; step < 7; ++step, src += 6, o += 8) putquad(o, t, load64be(src) >> 16);
  const std::uint32_t last = static_cast<std::uint32_t>(src[0]) << 16 |
                             static_cast<std::uint32_t>(src[1]) << 8 | src[2];
  const auto pair2 =
      static_cast<std::uint32_t>(join(t.pairword[last >> 12], t.pairword[last & 0xFFFu], 16));
  std::memcpy(o, &pair2, 4);
  dst[61] = '\n';
}

}  // namespace

void outsplit(const unsigned char* b, char* dst, method m) {
  const unsigned b0 = b[0], b1 = b[1], b2 = b[2];
  dst[0] = translate(b0 >> 2, m);
  dst[1] = translate(((b0 << 4) & 0x30u) | (b1 >> 4), m);
  dst[2] = translate(((b1 << 2) & 0x3Cu) | (b2 >> 6), m);
  dst[3] = translate(b2 & 0x3Fu, m);
}

size_t freadn(platform::infile& in, char* buf, size_t n) { return in.read(buf, n); }

void encode(platform::infile& in, platform::outfile& out, method m) {
  const encodetable& t = encodetablefor(m);
  constexpr size_t blocksize = blocklines * linebytes;
  auto block = std::make_unique<unsigned char[]>(blocksize);
  for (;;) {
    const size_t got = freadn(in, reinterpret_cast<char*>(block.get()), blocksize);
    const size_t full = got / linebytes;
    for (size_t done = 0; done < full;) {
      const size_t batch = std::min(batchlines, full - done);
      char* dst = out.reserve(batch * fulllinelength);
      for (size_t i = 0; i < batch; ++i)
        encodefullline(block.get() + (done + i) * linebytes, dst + i * fulllinelength, t);
      out.commit(batch * fulllinelength);
      done += batch;
    }
    if (got == blocksize) continue;

    // The last data line, when the input does not end on a line boundary: its last group
    // is padded with zero bytes, so the output is the same on every run.
    const size_t rest = got % linebytes;
    if (rest > 0) {
      unsigned char line[linebytes + 2] = {};
      std::memcpy(line, block.get() + full * linebytes, rest);
      const size_t groups = (rest + 2) / 3;
      char* dst = out.reserve(2 + 4 * groups);
      dst[0] = translate(static_cast<unsigned>(rest), m);
      for (size_t g = 0; g < groups; ++g) outsplit(line + 3 * g, dst + 1 + 4 * g, m);
      dst[1 + 4 * groups] = '\n';
      out.commit(2 + 4 * groups);
    }
    char* dst = out.reserve(2);
    dst[0] = translate(0, m);
    dst[1] = '\n';
    out.commit(2);
    return;
  }
}

}  // namespace vorn::codec
