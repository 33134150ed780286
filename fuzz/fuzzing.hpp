// Shared pieces of the fuzz targets: the input cut into slices in several ways, and the codec's
// streaming calls driven over those slices as the tool drives them, so that any two ways of
// feeding the same text can be compared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/codec.hpp"

namespace vorn::fuzzing {

inline constexpr codec::method methods[] = {codec::method::normaluu, codec::method::quoteuu,
                                            codec::method::xx, codec::method::base64};
// Decoding also finds the method itself, for every entry of the input.
inline constexpr codec::method decodemethods[] = {codec::method::normaluu, codec::method::quoteuu,
                                                  codec::method::xx, codec::method::base64,
                                                  codec::method::none};

// A fault: the message says which comparison failed when the crash is replayed by hand.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Random numbers seeded from the input, so that a crash replays with the same slices.
class prng {
 public:
  explicit prng(std::string_view seed) {
    for (char c : seed) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  }
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1 (0 for n 0).
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325u;
};

// A slice size chosen by the input: a byte at a time, around a full line (61 to 63 with its
// newline), a large block or everything at once, so that slice edges fall anywhere.
inline size_t chunkfor(std::string_view data) {
  static constexpr size_t chunks[] = {1, 3, 61, 62, 63, 4096, SIZE_MAX};
  return chunks[data.size() % std::size(chunks)];
}

// The text in slices of `size` bytes (the last one shorter).
inline std::vector<std::string_view> cut(std::string_view text, size_t size) {
  std::vector<std::string_view> slices;
  for (size_t at = 0; at < text.size(); at += size) slices.push_back(text.substr(at, size));
  if (slices.empty()) slices.push_back(text);
  return slices;
}

// The text cut at random places: empty slices now and then, short ones often (a line split
// anywhere), and long ones that reach the full-line fast paths. An empty slice still points
// into the text, as a reader's buffer does.
inline std::vector<std::string_view> randomcut(std::string_view text, prng& r) {
  std::vector<std::string_view> slices;
  for (size_t at = 0; at < text.size();) {
    size_t size = 0;
    switch (r.below(8)) {
      case 0: break;
      case 1:
      case 2:
      case 3: size = 1 + r.below(4); break;
      case 4:
      case 5: size = 1 + r.below(80); break;
      case 6: size = 1 + r.below(400); break;
      default: size = 1 + r.below(5000); break;
    }
    slices.push_back(text.substr(at, size));
    at += std::min(size, text.size() - at);
  }
  if (r.below(2) == 0) slices.push_back({});
  return slices;
}

// The file as DOS text mode reads it: no carriage return, nothing from the first Ctrl-Z on.
inline std::string textmode(std::string_view file) {
  std::string text(file.substr(0, file.find('\x1A')));
  std::erase(text, '\r');
  return text;
}

// How one entry ended, and what the decoder told of it.
struct entry {
  codec::status code = codec::status::more;
  codec::method found = codec::method::none;
  bool inbody = false;
  std::uint64_t line = 0, bodylines = 0;
  // Where line stands when it is a line of a part's decoded text (line is then the part's).
  std::vector<std::uint64_t> decodedplace;
  size_t bytes = 0;  // written for this entry
  // The begin line, when one was found.
  unsigned mode = 0;
  std::string name;
  bool truncated = false;
  codec::form which = codec::form::uu;
  bool mime = false;

  bool operator==(const entry&) const = default;
};

// A decode run over one input: the bytes of all its entries and how each ended.
struct decoded {
  std::string bytes;
  std::vector<entry> entries;

  // The run's status as the tool's -dc ends it: a missing begin line after a whole entry
  // only means the input holds no more entries.
  codec::status final() const {
    const codec::status last = entries.back().code;
    return last == codec::status::nobegin && entries.size() > 1 ? codec::status::done : last;
  }
  bool operator==(const decoded&) const = default;
};

// How a decoder reads the slices: its method, instruction set and mode, and whether it goes on
// to every entry in turn as -dc does or stops after the first (an analysis reads no further).
struct run {
  codec::method m = codec::method::none;
  codec::isa set = codec::isa::scalar;
  bool analyzeonly = false;
  bool everyentry = true;
};

inline run decoding(codec::method m, codec::isa set) {
  return {m, set, false, true};
}
inline run analyzing(codec::isa set) {
  return {codec::method::none, set, true, false};
}

namespace detail {

inline size_t totalsize(const std::vector<std::string_view>& slices) {
  size_t n = 0;
  for (std::string_view s : slices) n += s.size();
  return n;
}

// Records how the entry ended; true when the run goes on with the next entry. Every entry
// takes a line at least, so a run of more entries than the text has bytes is stuck.
inline bool record(codec::decoder& d, codec::status st, decoded& r, size_t& mark, const run& how,
                   size_t textsize) {
  entry e;
  e.code = st;
  e.found = d.found();
  e.inbody = d.inbody();
  e.line = d.line();
  e.decodedplace = d.decodedplace();
  e.bodylines = d.bodylines();
  e.bytes = r.bytes.size() - mark;
  mark = r.bytes.size();
  if (st != codec::status::nobegin) {
    const codec::beginline& b = d.begin();
    e.mode = b.mode;
    e.name = b.name;
    e.truncated = b.truncated;
    e.which = b.which;
    e.mime = b.mime;
  }
  r.entries.push_back(std::move(e));
  check(r.entries.size() <= textsize + 1, "more entries than the text can hold");
  if (st != codec::status::done || !how.everyentry) return false;
  d.next();
  return true;
}

}  // namespace detail

// The slices through the string calls (feed, used, finish), each entry taking up where the
// last one ended.
inline decoded decodestrings(const std::vector<std::string_view>& slices, const run& how) {
  const size_t textsize = detail::totalsize(slices);
  codec::decoder d(how.m, how.set, how.analyzeonly);
  decoded r;
  size_t mark = 0;
  bool open = true;
  for (std::string_view piece : slices) {
    while (open) {
      const codec::status st = d.feed(piece, r.bytes);
      if (st == codec::status::more) {
        check(d.used() == piece.size(), "an open entry left text unused");
        break;
      }
      check(d.used() <= piece.size(), "used more than it was given");
      piece.remove_prefix(d.used());
      open = detail::record(d, st, r, mark, how, textsize);
    }
    if (!open) break;
  }
  while (open) open = detail::record(d, d.finish(r.bytes), r, mark, how, textsize);
  return r;
}

// The slices through the buffer calls (decode, finish), with output buffers from minroom up, as
// small as the caller may give, so that the output runs short anywhere. Each buffer is a
// fresh allocation: a write past its end shows under AddressSanitizer.
inline decoded decodebuffers(const std::vector<std::string_view>& slices, const run& how, prng& r) {
  const size_t textsize = detail::totalsize(slices);
  codec::decoder d(how.m, how.set, how.analyzeonly);
  decoded result;
  size_t mark = 0;
  bool open = true;
  // An analysis writes nothing: it is given no room, as the tool gives it none.
  const auto roomsize = [&] {
    return how.analyzeonly ? size_t{0} : codec::decoder::minroom + r.below(200);
  };
  for (std::string_view piece : slices) {
    codec::inbuffer in{piece.data(), piece.size(), 0};
    while (open) {
      std::vector<char> room(roomsize());
      codec::outbuffer out{room.data(), room.size(), 0};
      const size_t from = in.pos;
      const codec::status st = d.decode(in, out);
      check(out.pos <= out.size && in.pos >= from && in.pos <= in.size, "buffer positions");
      result.bytes.append(room.data(), out.pos);
      if (st == codec::status::more) {
        if (in.pos == in.size) break;
        check(out.size - out.pos < codec::decoder::minroom, "more with input and room left");
        continue;
      }
      // Once ended, the entry stays ended and uses nothing.
      const size_t at = in.pos;
      codec::outbuffer again{room.data(), room.size(), 0};
      check(d.decode(in, again) == st && in.pos == at && again.pos == 0, "decode after the end");
      open = detail::record(d, st, result, mark, how, textsize);
    }
    if (!open) break;
  }
  while (open) {
    std::vector<char> room(roomsize());
    codec::outbuffer out{room.data(), room.size(), 0};
    const codec::status st = d.finish(out);
    check(out.pos <= out.size, "buffer positions");
    result.bytes.append(room.data(), out.pos);
    if (st == codec::status::more) {
      check(out.size - out.pos < codec::decoder::minroom, "finish wants more with room left");
      continue;
    }
    open = detail::record(d, st, result, mark, how, textsize);
  }
  return result;
}

// The bytes through the streaming encoder's string calls.
inline std::string encodestrings(const std::vector<std::string_view>& slices, codec::method m,
                                 codec::isa set) {
  codec::encoder e(m, 0644, "FUZZ", set);
  std::string text;
  for (std::string_view piece : slices) e.feed(piece, text);
  e.finish(text);
  return text;
}

// The bytes through the encoder's buffer calls, with output buffers as small as allowed.
inline std::string encodebuffers(const std::vector<std::string_view>& slices, codec::method m,
                                 codec::isa set, prng& r) {
  codec::encoder e(m, 0644, "FUZZ", set);
  std::string text;
  for (std::string_view piece : slices) {
    codec::inbuffer in{piece.data(), piece.size(), 0};
    for (;;) {
      std::vector<char> room(codec::encoder::minroom + r.below(200));
      codec::outbuffer out{room.data(), room.size(), 0};
      e.encode(in, out);
      check(out.pos <= out.size && in.pos <= in.size, "buffer positions");
      text.append(room.data(), out.pos);
      if (in.pos == in.size) break;
      check(out.size - out.pos < codec::encoder::minroom, "input left with room left");
    }
  }
  for (;;) {
    std::vector<char> room(codec::encoder::minroom + r.below(200));
    codec::outbuffer out{room.data(), room.size(), 0};
    const bool finished = e.finish(out);
    check(out.pos <= out.size, "buffer positions");
    text.append(room.data(), out.pos);
    if (finished) break;
    check(out.pos > 0, "finish wrote nothing");
  }
  return text;
}

}  // namespace vorn::fuzzing
