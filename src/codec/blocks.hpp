// The block loops both forms share: input read in blocks of whole full lines for the encode
// kernels, and buffered text handed to the decode kernels in batches that fit the output.
// Internal to the codec.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "codec/codec.hpp"
#include "codec/kernels.hpp"

namespace vorn::codec {

// A form's full line: the bytes it carries, and its characters with the newline.
struct lineshape {
  size_t bytes, length;
};

// Lines per read: the input block is a whole number of lines, so only the last block of the
// input can hold a partial line. 4096 lines of 45 or 57 bytes are whole pages: every read
// starts on a page of the file and of the buffer, which is the fast case of the kernel's copy.
inline constexpr size_t blocklines = 4096;

// Encodes all of `in`: full lines through encodelines(src, lines, dst), then the last, partial
// line through last(bytes, count) with its bytes zero-padded to a whole group (count may be 0).
// Returns done, inputfailed, or outputfailed as soon as a write failed.
template <class Lines, class Last>
status encodeblocks(platform::infile& in, platform::outfile& out, lineshape shape,
                    Lines&& encodelines, Last&& last) {
  const size_t batchlines = (out.capacity() - kernelwriteslack) / shape.length / 2;
  const size_t blocksize = blocklines * shape.bytes;
  // Zeroed slack behind the block: the kernels may read a little past the last line. The block
  // starts on a page, so reads of whole pages copy from the page cache at equal alignment.
  const platform::pagebuffer buffer = platform::makepagebuffer(blocksize + kernelreadslack);
  const auto* block = reinterpret_cast<const unsigned char*>(buffer.get());
  for (;;) {
    const size_t got = freadn(in, buffer.get(), blocksize);
    const size_t full = got / shape.bytes;
    for (size_t done = 0; done < full;) {
      const size_t batch = std::min(batchlines, full - done);
      char* dst = out.reserve(batch * shape.length + kernelwriteslack);
      encodelines(block + done * shape.bytes, batch, dst);
      out.commit(batch * shape.length);
      done += batch;
    }
    if (out.failed()) return status::outputfailed;
    if (got == blocksize) continue;
    unsigned char line[64] = {};  // the longest line, 57 bytes, and its group padding
    const size_t rest = got % shape.bytes;
    std::memcpy(line, block + full * shape.bytes, rest);
    last(static_cast<const unsigned char*>(line), rest);
    if (out.failed()) return status::outputfailed;
    return in.failed() ? status::inputfailed : status::done;
  }
}

// Decodes the full lines at the front of v through decodelines(src, maxlines, dst), which
// stops at the first line of another shape, and returns how many bytes of v they took.
template <class Lines>
size_t decodefulllines(std::string_view v, platform::outfile& out, lineshape shape,
                       Lines&& decodelines) {
  const auto* s = reinterpret_cast<const unsigned char*>(v.data());
  const size_t batchlines = (out.capacity() - kernelwriteslack) / shape.bytes / 2;
  size_t pos = 0;
  for (;;) {
    const size_t batch = std::min(batchlines, (v.size() - pos) / shape.length);
    if (batch == 0) return pos;
    char* dst = out.reserve(batch * shape.bytes + kernelwriteslack);
    const size_t lines = decodelines(s + pos, batch, dst);
    out.commit(lines * shape.bytes);
    pos += lines * shape.length;
    if (lines < batch) return pos;
  }
}

}  // namespace vorn::codec
