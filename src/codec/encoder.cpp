#include <algorithm>
#include <cstring>

#include "codec/base64.hpp"
#include "codec/blocks.hpp"
#include "codec/codec.hpp"
#include "codec/kernels.hpp"

namespace vorn::codec {

void outsplit(const unsigned char* b, char* dst, method m) {
  const unsigned b0 = b[0], b1 = b[1], b2 = b[2];
  dst[0] = translate(b0 >> 2, m);
  dst[1] = translate(((b0 << 4) & 0x30u) | (b1 >> 4), m);
  dst[2] = translate(((b1 << 2) & 0x3Cu) | (b2 >> 6), m);
  dst[3] = translate(b2 & 0x3Fu, m);
}

size_t freadn(platform::infile& in, char* buf, size_t n) {
  return in.read(buf, n);
}

status encode(platform::infile& in, platform::outfile& out, method m, isa set) {
  if (m == method::base64) return encodebase64(in, out, set);
  const kernels& k = kernelsfor(set);
  const auto lines = [&](const unsigned char* src, size_t n, char* dst) {
    k.encodelines(src, n, dst, m);
  };
  // The last data line, when the input does not end on a line boundary: its last group is
  // padded with zero bytes, so the output is the same on every run. Then the zero line.
  const auto last = [&](const unsigned char* line, size_t rest) {
    if (rest > 0) {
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
  };
  return encodeblocks(in, out, {linebytes, fulllinelength}, lines, last);
}

}  // namespace vorn::codec
