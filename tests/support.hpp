// In-memory helpers for the codec tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "codec/core.hpp"

namespace vorn::testing {

// The methods of the UU form; everymethod adds base64, which has a form of its own.
inline const codec::method allmethods[] = {codec::method::normaluu, codec::method::quoteuu,
                                           codec::method::xx};
inline const codec::method everymethod[] = {codec::method::normaluu, codec::method::quoteuu,
                                            codec::method::xx, codec::method::base64};

inline std::string methodname(codec::method m) {
  switch (m) {
    case codec::method::normaluu: return "normaluu";
    case codec::method::quoteuu: return "quoteuu";
    case codec::method::xx: return "xx";
    case codec::method::base64: return "base64";
    case codec::method::yenc: return "yenc";
    case codec::method::none: break;
  }
  return "none";
}

// The output buffer the streaming calls below write into: as large as a program's, or small,
// so that its end falls anywhere.
inline constexpr size_t defaultcapacity = 1024 * 1024;

// A body through the streaming encoder, the bytes fed in slices of `chunk`, the text written
// through an output buffer of `capacity` bytes; the begin and end lines left off.
inline std::string encodebody(const std::string& bytes, codec::method m,
                              size_t capacity = defaultcapacity, codec::isa set = codec::bestisa(),
                              size_t chunk = SIZE_MAX) {
  codec::encoder e(m, 0, "", set);
  std::string text;
  std::vector<char> buffer(std::max(capacity, codec::encoder::minroom));
  codec::outbuffer out{buffer.data(), buffer.size(), 0};
  const auto drain = [&] {
    text.append(buffer.data(), out.pos);
    out.pos = 0;
  };
  for (size_t at = 0; at < bytes.size(); at += std::min(chunk, bytes.size() - at)) {
    codec::inbuffer in{bytes.data() + at, std::min(chunk, bytes.size() - at), 0};
    while (in.pos < in.size) {
      e.encode(in, out);
      drain();
    }
  }
  while (!e.finish(out)) drain();
  drain();
  // The begin line of an empty name, and the end line.
  const size_t begin = text.find('\n') + 1;
  return text.substr(begin, text.size() - begin - codec::endlinefor(m).size());
}

struct decoded {
  std::string bytes;
  int code = 0;      // 0 when the body ended well, 7 when it broke off, 4 when it lacked its end
  std::string rest;  // what the input still held after the body, in text mode
};

// A body (no begin line) through the streaming decoder, the text fed in slices of `chunk`, the
// bytes written through an output buffer of `capacity` bytes.
inline decoded decodebody(const std::string& text, codec::method m, size_t chunk = SIZE_MAX,
                          size_t capacity = defaultcapacity, codec::isa set = codec::bestisa()) {
  decoded d;
  codec::decoder dec(m, set);
  dec.bodyonly(codec::formof(m));
  std::vector<char> buffer(std::max(capacity, codec::decoder::minroom));
  codec::outbuffer out{buffer.data(), buffer.size(), 0};
  const auto drain = [&] {
    d.bytes.append(buffer.data(), out.pos);
    out.pos = 0;
  };
  codec::status st = codec::status::more;
  size_t at = 0;
  while (st == codec::status::more && at < text.size()) {
    codec::inbuffer in{text.data() + at, std::min(chunk, text.size() - at), 0};
    do {
      st = dec.decode(in, out);
      drain();
    } while (st == codec::status::more && in.pos < in.size);
    at += in.pos;
  }
  while (st == codec::status::more) {
    st = dec.finish(out);
    drain();
  }
  if (st != codec::status::done)
    d.code = st == codec::status::truncated && m == codec::method::base64 ? 4 : 7;
  // Nothing from the first Ctrl-Z on is text.
  const size_t end = std::min(text.find('\x1A'), text.size());
  std::string tail = at < end ? text.substr(at, end - at) : std::string();
  std::erase(tail, '\r');
  d.rest = std::string(dec.kept()) + tail;
  return d;
}

}  // namespace vorn::testing
