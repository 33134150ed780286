#include <algorithm>
#include <cstring>

#include "codec/base64.hpp"
#include "codec/codec.hpp"
#include "codec/kernels.hpp"

namespace vorn::codec {

namespace {

// Lines per read: the input block is a whole number of lines, so only the last block of the
// input can hold a partial line. 4096 lines are also 45 whole pages: every read starts on a
// page of the file and of the buffer, which is the fast case of the kernel's copy.
constexpr size_t blocklines = 4096;

}  // namespace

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
  // Lines encoded per reservation in the output buffer.
  const size_t batchlines = (out.capacity() - kernelwriteslack) / fulllinelength / 2;
  constexpr size_t blocksize = blocklines * linebytes;
  // Zeroed slack behind the block: the kernels may read a little past the last line. The block
  // starts on a page, so reads of whole pages copy from the page cache at equal alignment.
  const platform::pagebuffer buffer = platform::makepagebuffer(blocksize + kernelreadslack);
  const auto* block = reinterpret_cast<const unsigned char*>(buffer.get());
  for (;;) {
    const size_t got = freadn(in, buffer.get(), blocksize);
    const size_t full = got / linebytes;
    for (size_t done = 0; done < full;) {
      const size_t batch = std::min(batchlines, full - done);
      char* dst = out.reserve(batch * fulllinelength + kernelwriteslack);
      k.encodelines(block + done * linebytes, batch, dst, m);
      out.commit(batch * fulllinelength);
      done += batch;
    }
    if (out.failed()) return status::outputfailed;
    if (got == blocksize) continue;

    // The last data line, when the input does not end on a line boundary: its last group
    // is padded with zero bytes, so the output is the same on every run.
    const size_t rest = got % linebytes;
    if (rest > 0) {
      unsigned char line[linebytes + 2] = {};
      std::memcpy(line, block + full * linebytes, rest);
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
    if (out.failed()) return status::outputfailed;
    return in.failed() ? status::inputfailed : status::done;
  }
}

}  // namespace vorn::codec
