#include "codec/base64.hpp"

#include <algorithm>
#include <cstring>

#include "codec/blocks.hpp"
#include "codec/kernels.hpp"

namespace vorn::codec {

namespace {

// The group of up to four characters being read, and whether padding has ended the data.
// Every function that writes takes dst with room for 3 bytes and moves it past what it wrote.
class groupreader {
 public:
  // False when the character may not stand here: data after the padding.
  bool data(std::uint32_t value, char*& dst) {
    if (ended_) return false;
    group_ = group_ << 6 | value;
    if (++have_ == 4) {
      dst[0] = static_cast<char>(group_ >> 16);
      dst[1] = static_cast<char>(group_ >> 8);
      dst[2] = static_cast<char>(group_);
      dst += 3, have_ = 0, group_ = 0;
    }
    return true;
  }
  // False when "=" may not stand here: before the second character of a group, or after
  // the padding is complete.
  bool pad(char*& dst) {
    if (ended_) return padsleft_ > 0 && (--padsleft_, true);
    if (have_ < 2) return false;
    padsleft_ = have_ == 2 ? 1 : 0;
    flush(dst);
    ended_ = true;
    return true;
  }
  // Writes the bytes of a group cut short whose 8 bits were all read.
  void flush(char*& dst) {
    if (ended_) return;
    if (have_ == 2) *dst++ = static_cast<char>(group_ >> 4);
    if (have_ == 3) {
      dst[0] = static_cast<char>(group_ >> 10);
      dst[1] = static_cast<char>(group_ >> 2);
      dst += 2;
    }
    have_ = 0, group_ = 0;
  }
  // Whole groups may be read four characters at a time.
  bool atgroup() const { return have_ == 0 && !ended_; }
  // A last group of one character carries no whole byte.
  bool dangling() const { return !ended_ && have_ == 1; }

 private:
  std::uint32_t group_ = 0;
  unsigned have_ = 0;
  unsigned padsleft_ = 0;
  bool ended_ = false;
};

}  // namespace

status encodebase64(platform::infile& in, platform::outfile& out, isa set) {
  const kernels& k = kernelsfor(set);
  // The last line, shorter: its last group padded with "=" for the bytes it lacks.
  const auto last = [&](const unsigned char* line, size_t rest) {
    if (rest == 0) return;
    const size_t groups = (rest + 2) / 3;
    char* dst = out.reserve(4 * groups + 1);
    for (size_t g = 0; g < groups; ++g) outsplit(line + 3 * g, dst + 4 * g, method::base64);
    std::fill(dst + 4 * groups - (3 * groups - rest), dst + 4 * groups, '=');
    dst[4 * groups] = '\n';
    out.commit(4 * groups + 1);
  };
  return encodeblocks(in, out, {base64linebytes, base64linelength}, k.encodebase64lines, last);
}

result decodebase64(platform::textin& in, platform::outfile& out, isa set) {
  const kernels& k = kernelsfor(set);
  const auto& t = base64decode.shifted;
  // Input taken per scan: the bytes it decodes to fit the space reserved for them.
  const size_t scanmax = (out.capacity() - 8) / 2;
  groupreader group;
  endlinewatch line;
  bool atstart = true;  // at the first character of a line
  result r;
  // Every way out writes what the group holds; a body ended by its end line must not end in
  // a group of one character.
  const auto finish = [&](char* base, char* dst, status code) -> result {
    if (code == status::done && group.dangling()) code = status::brokeoff;
    group.flush(dst);
    out.commit(static_cast<size_t>(dst - base));
    return {code, r.lines};
  };
  for (;;) {
    if (out.failed()) return {status::outputfailed, r.lines};
    if (in.unchecked().size() < base64linelength && !in.finished()) in.refill();
    if (atstart && group.atgroup()) {
      // The kernels leave every line with a carriage return or a Ctrl-Z (outside the
      // alphabet) to the scan below, so they may take the bytes before text mode.
      const size_t used = decodefulllines(in.unchecked(), out, {base64linebytes, base64linelength},
                                          k.decodebase64lines);
      in.consume(used);
      r.lines += used / base64linelength;
      if (used > 0) continue;
    }
    const std::string_view v = in.buffered().substr(0, scanmax);
    char* const base = out.reserve(v.size() / 4 * 3 + 8);
    char* dst = base;
    if (v.empty()) {
      if (!in.finished()) continue;
      // A last line without its newline.
      if (!atstart) {
        ++r.lines;
        if (line.isend()) return finish(base, dst, status::done);
        for (unsigned i = 0; i < line.marks && line.possible; ++i) (void)group.pad(dst);
      }
      return finish(base, dst, status::noend);
    }

    const char* p = v.data();
    const char* const stop = p + v.size();
    bool bad = false;
    while (p < stop && !bad) {
      // Within a line that cannot be the end line, whole groups go four characters at once.
      if (!line.possible && group.atgroup()) {
        for (; stop - p >= 4; p += 4, dst += 3) {
          const auto* c = reinterpret_cast<const unsigned char*>(p);
          const std::uint32_t w = t[0][c[0]] | t[1][c[1]] | t[2][c[2]] | t[3][c[3]];
          if (w & base64decodetable::invalid) break;
          dst[0] = static_cast<char>(w >> 16);
          dst[1] = static_cast<char>(w >> 8);
          dst[2] = static_cast<char>(w);
        }
        if (p == stop) break;
      }
      const char c = *p++;
      if (c == '\n') {
        ++r.lines;
        if (line.isend()) {
          in.consume(static_cast<size_t>(p - v.data()));
          return finish(base, dst, status::done);
        }
        // A line of "=" that is not the end line: padding.
        for (unsigned i = 0; i < line.marks && line.possible && !bad; ++i) bad = !group.pad(dst);
        line = {};
        atstart = true;
        // The next line may be a full one: give it to the kernels.
        if (group.atgroup()) break;
        continue;
      }
      atstart = false;
      if (line.possible) {
        if (line.see(c)) continue;
        // Not the end line after all: the "=" held back were padding, this one included.
        for (unsigned i = 0; i < line.marks && !bad; ++i) bad = !group.pad(dst);
        if (bad) break;
        if (c == '=') continue;
      }
      if (isblankchar(c)) continue;
      if (c == '=') {
        bad = !group.pad(dst);
      } else {
        const std::uint32_t value = t[3][static_cast<unsigned char>(c)];
        bad = (value & base64decodetable::invalid) != 0 || !group.data(value, dst);
      }
    }
    in.consume(static_cast<size_t>(p - v.data()));
    if (bad) return finish(base, dst, status::brokeoff);
    out.commit(static_cast<size_t>(dst - base));
  }
}

analysis analyzebase64(platform::textin& in) {
  analysis a{method::base64, status::done, 0};
  endlinewatch line;
  bool atstart = true;
  for (;;) {
    if (in.buffered().empty() && !in.refill()) {
      if (!atstart) ++a.lines;
      a.code = !atstart && line.isend() ? status::done : status::noend;
      return a;
    }
    const std::string_view v = in.buffered();
    size_t i = 0;
    while (i < v.size()) {
      if (!line.possible) {
        // The rest of this line does not matter.
        const void* nl = std::memchr(v.data() + i, '\n', v.size() - i);
        if (nl == nullptr) {
          i = v.size();
          break;
        }
        i = static_cast<size_t>(static_cast<const char*>(nl) - v.data());
      }
      const char c = v[i++];
      if (c != '\n') {
        atstart = false;
        line.see(c);
        continue;
      }
      ++a.lines;
      if (line.isend()) {
        in.consume(i);
        return a;
      }
      line = {};
      atstart = true;
    }
    in.consume(i);
  }
}

bool isbase64endline(std::string_view text) {
  endlinewatch line;
  for (char c : text)
    if (!line.see(c)) return false;
  return line.isend();
}

}  // namespace vorn::codec
