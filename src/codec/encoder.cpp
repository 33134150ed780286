// The entry encoder: the begin line, full lines through the kernels straight from the
// caller's slice, a line split across slices through a small carry, then the last lines.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec/core.hpp"
#include "codec/crc32.hpp"
#include "codec/kernels.hpp"
#include "codec/yenc.hpp"

namespace vorn::codec {

namespace {

// A form's full line: the bytes it carries, and its characters with the newline.
struct lineshape {
  size_t bytes, length;
};

constexpr lineshape shapeof(method m) {
  return m == method::base64 ? lineshape{base64linebytes, base64linelength}
                             : lineshape{linebytes, fulllinelength};
}

size_t room(const outbuffer& out) {
  return out.size - out.pos;
}

}  // namespace

void outsplit(const unsigned char* b, char* dst, method m) {
  const unsigned b0 = b[0], b1 = b[1], b2 = b[2];
  dst[0] = translate(b0 >> 2, m);
  dst[1] = translate(((b0 << 4) & 0x30u) | (b1 >> 4), m);
  dst[2] = translate(((b1 << 2) & 0x3Cu) | (b2 >> 6), m);
  dst[3] = translate(b2 & 0x3Fu, m);
}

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

// What an encoder holds between calls.
struct encoder::state {
  method m = method::none;
  isa set = isa::scalar;
  std::string pending;  // text made but not yet written: the begin line, the last lines
  size_t pendingpos = 0;
  // The bytes of a line begun but not complete, and room for what the kernels read past it.
  unsigned char carry[128] = {};
  size_t carried = 0;
  bool finished = false;
  // yEnc: the body encoder, and the count and CRC-32 of the bytes so far for the =yend line.
  yencencoder yenc;
  std::uint64_t bytes = 0;
  std::uint32_t crc = 0;

  void flushpending(outbuffer& out) noexcept;
  void yencbody(inbuffer& in, outbuffer& out) noexcept;
  std::string yencend();
  void lines(const unsigned char* src, size_t n, char* dst) const noexcept;
};

encoder::state& encoder::held() noexcept {
  return *std::launder(reinterpret_cast<state*>(state_));
}
const encoder::state& encoder::held() const noexcept {
  return *std::launder(reinterpret_cast<const state*>(state_));
}

encoder::encoder(method m, unsigned mode, std::string_view name, isa set, std::uint64_t size) {
  static_assert(sizeof(state) <= statesize && alignof(state) <= alignof(std::max_align_t));
  state& st = *new (state_) state();
  st.m = m;
  st.set = set;
  if (m == method::none) {
    st.finished = true;
    return;
  }
  try {
    if (m == method::yenc) {
      ybeginline b;
      b.line = yencdefaultline;
      b.size = size;
      b.name = name;
      st.pending = formatybegin(b);
    } else {
      st.pending = formatbeginline(mode, name, m);
    }
  } catch (...) {
    st.~state();
    throw;
  }
}

encoder::encoder(encoder&& other) noexcept {
  new (state_) state(std::move(other.held()));
}
encoder& encoder::operator=(encoder&& other) noexcept {
  if (this != &other) held() = std::move(other.held());
  return *this;
}
encoder::~encoder() {
  held().~state();
}

void encoder::state::lines(const unsigned char* src, size_t n, char* dst) const noexcept {
  const kernels& k = kernelsfor(set);
  if (m == method::base64) {
    k.encodebase64lines(src, n, dst);
  } else {
    k.encodelines(src, n, dst, m);
  }
}

void encoder::state::flushpending(outbuffer& out) noexcept {
  const size_t n = std::min(pending.size() - pendingpos, room(out));
  std::memcpy(out.data + out.pos, pending.data() + pendingpos, n);
  out.pos += n;
  pendingpos += n;
  if (pendingpos == pending.size()) pending.clear(), pendingpos = 0;
}

// yEnc takes as many bytes as the room holds however many of them need escapes; they are
// counted as they go.
void encoder::state::yencbody(inbuffer& in, outbuffer& out) noexcept {
  for (;;) {
    const size_t space = room(out);
    if (space < minroom || in.pos == in.size) return;
    size_t n = std::min(in.size - in.pos, space / 2);
    while (yencencodebound(n, yenc.line) > space) n /= 2;
    const auto* src = reinterpret_cast<const unsigned char*>(in.data + in.pos);
    crc = crc32update(crc, src, n);
    bytes += n;
    out.pos += yencencode(yenc, src, n, out.data + out.pos, false, set);
    in.pos += n;
  }
}

std::string encoder::state::yencend() {
  std::string tail(yencencodebound(0, yenc.line), '\0');
  tail.resize(yencencode(yenc, nullptr, 0, tail.data(), true, set));
  yendline e;
  e.size = bytes;
  e.crc32 = crc;
  return tail + formatyend(e);
}

void encoder::encode(inbuffer& in, outbuffer& out) noexcept {
  state& s = held();
  if (s.finished) return;
  s.flushpending(out);
  if (!s.pending.empty()) return;
  if (s.m == method::yenc) return s.yencbody(in, out);
  const lineshape shape = shapeof(s.m);
  for (;;) {
    const size_t space = room(out);
    if (space < minroom || in.pos == in.size) return;
    const size_t left = in.size - in.pos;
    // The kernels may read past the last line they take: a line too near the slice's end,
    // or one split across slices, goes through the carry.
    if (s.carried > 0 || left < shape.bytes + kernelreadslack) {
      const size_t take = std::min(shape.bytes - s.carried, left);
      std::memcpy(s.carry + s.carried, in.data + in.pos, take);
      s.carried += take;
      in.pos += take;
      if (s.carried < shape.bytes) return;
      s.lines(s.carry, 1, out.data + out.pos);
      out.pos += shape.length;
      s.carried = 0;
      continue;
    }
    const size_t most =
        std::min((left - kernelreadslack) / shape.bytes, (space - kernelwriteslack) / shape.length);
    s.lines(reinterpret_cast<const unsigned char*>(in.data + in.pos), most, out.data + out.pos);
    in.pos += most * shape.bytes;
    out.pos += most * shape.length;
  }
}

bool encoder::finish(outbuffer& out) {
  state& s = held();
  if (!s.finished) {
    s.finished = true;
    // The last data line, when the input does not end on a line boundary: its last group is
    // padded with zero bytes, so the output is the same on every run.
    const size_t rest = s.carried;
    std::fill(s.carry + rest, s.carry + rest + 3, static_cast<unsigned char>(0));
    const size_t groups = (rest + 2) / 3;
    std::string tail;
    if (s.m == method::yenc) {
      tail = s.yencend();
    } else if (s.m == method::base64) {
      if (rest > 0) {
        tail.resize(4 * groups);
        for (size_t g = 0; g < groups; ++g) outsplit(s.carry + 3 * g, tail.data() + 4 * g, s.m);
        // Padded with "=" for the bytes the last group lacks.
        std::fill(tail.end() - static_cast<std::ptrdiff_t>(3 * groups - rest), tail.end(), '=');
        tail += '\n';
      }
    } else {
      if (rest > 0) {
        tail.resize(1 + 4 * groups);
        tail[0] = translate(static_cast<unsigned>(rest), s.m);
        for (size_t g = 0; g < groups; ++g) outsplit(s.carry + 3 * g, tail.data() + 1 + 4 * g, s.m);
        tail += '\n';
      }
      tail += translate(0, s.m);
      tail += '\n';
    }
    if (s.m != method::yenc) tail += endlinefor(s.m);
    s.carried = 0;
    s.pending.erase(0, s.pendingpos);
    s.pendingpos = 0;
    s.pending += tail;
  }
  s.flushpending(out);
  return s.pending.empty();
}

void encoder::feed(std::string_view bytes, std::string& text) {
  const state& s = held();
  inbuffer in{bytes.data(), bytes.size(), 0};
  do {
    const size_t before = text.size();
    const size_t extra = (in.size - in.pos) / 45 * 62 + s.pending.size() + 2 * minroom;
    text.resize(before + extra);
    outbuffer out{text.data() + before, extra, 0};
    encode(in, out);
    text.resize(before + out.pos);
  } while (in.pos < in.size && !s.finished);
}

void encoder::finish(std::string& text) {
  const state& s = held();
  bool done = false;
  while (!done) {
    const size_t before = text.size();
    const size_t extra = s.pending.size() + 2 * minroom;
    text.resize(before + extra);
    outbuffer out{text.data() + before, extra, 0};
    done = finish(out);
    text.resize(before + out.pos);
  }
}

std::uint64_t encoder::encodedsize(method m, std::uint64_t bytes, size_t beginlinelength) noexcept {
  // yEnc's length depends on how many bytes need escapes: not known before.
  if (m == method::none || m == method::yenc) return 0;
  const lineshape shape = shapeof(m);
  const std::uint64_t rest = bytes % shape.bytes, groups = (rest + 2) / 3;
  std::uint64_t size = beginlinelength + bytes / shape.bytes * shape.length + endlinefor(m).size();
  if (m == method::base64) return size + (rest > 0 ? 4 * groups + 1 : 0);
  return size + (rest > 0 ? 2 + 4 * groups : 0) + 2;
}

}  // namespace vorn::codec
