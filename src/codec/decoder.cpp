#include <algorithm>
#include <cstring>

#include "codec/base64.hpp"
#include "codec/blocks.hpp"
#include "codec/codec.hpp"
#include "codec/kernels.hpp"

namespace vorn::codec {

namespace {

// The most characters a line can need: the count character and 21 groups for count 63.
constexpr size_t longestline = 1 + 4 * 21;

}  // namespace

size_t insplit(const char* four, char* dst, unsigned count, method m) {
  const unsigned a = untranslate(four[0], m), b = untranslate(four[1], m),
                 c = untranslate(four[2], m), d = untranslate(four[3], m);
  const char bytes[3] = {static_cast<char>((a << 2 | b >> 4) & 0xFFu),
                         static_cast<char>((b << 4 | c >> 2) & 0xFFu),
                         static_cast<char>((c << 6 | d) & 0xFFu)};
  const size_t n = std::min(count, 3u);
  std::memcpy(dst, bytes, n);
  return n;
}

result decode(platform::textin& in, platform::outfile& out, method m, isa set) {
  if (m == method::base64) return decodebase64(in, out, set);
  const kernels& k = kernelsfor(set);
  // Characters a line lacks read as 0: spaces for normal UU, as its short lines lost them.
  const char zero = translate(0, m);
  platform::textline line;
  result r;
  for (;;) {
    if (out.failed()) return {status::outputfailed, r.lines};
    if (in.unchecked().size() < fulllinelength && !in.finished()) in.refill();
    // The kernels leave every line with a carriage return or a Ctrl-Z to the general path,
    // so they may take the bytes before text mode.
    const size_t used = decodefulllines(in.unchecked(), out, {linebytes, fulllinelength},
                                        [&](const unsigned char* src, size_t n, char* dst) {
                                          return k.decodelines(src, n, dst, m);
                                        });
    in.consume(used);
    r.lines += used / fulllinelength;
    if (used > 0) continue;
    // The front line may be a full line once text mode removes its carriage returns.
    if (in.applytextmode()) continue;

    if (!in.readline(line, longestline)) return {status::brokeoff, r.lines};
    ++r.lines;
    unsigned remaining = countof(line, m);
    if (remaining == 0) return r;
    const size_t needed = 1 + 4 * ((remaining + 2) / 3);
    if (line.head.size() < needed) line.head.resize(needed, zero);
    char* dst = out.reserve(remaining);
    size_t written = 0;
    for (size_t at = 1; remaining > 0; at += 4) {
      const size_t n = insplit(line.head.data() + at, dst + written, remaining, m);
      written += n;
      remaining -= static_cast<unsigned>(n);
    }
    out.commit(written);
  }
}

}  // namespace vorn::codec
