// In-memory helpers for the codec tests.
#pragma once

#include <string>

#include "codec/core.hpp"
#include "platform/streams.hpp"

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
    case codec::method::none: break;
  }
  return "none";
}

inline std::string encodebody(const std::string& bytes, codec::method m,
                              size_t capacity = platform::outfile::defaultcapacity,
                              codec::isa set = codec::bestisa()) {
  std::string body;
  {
    platform::infile in(bytes);
    platform::outfile out(&body, capacity);
    codec::encode(in, out, m, set);
  }
  return body;
}

struct decoded {
  std::string bytes;
  int code = 0;      // 0 when the body ended well, 7 when it broke off, 4 when it lacked its end
  std::string rest;  // what the input still held after the body
};

inline decoded decodebody(const std::string& text, codec::method m, size_t chunk = SIZE_MAX,
                          size_t capacity = platform::textin::defaultcapacity,
                          codec::isa set = codec::bestisa()) {
  decoded d;
  platform::infile in(text, chunk);
  platform::textin t(in, capacity);
  {
    platform::outfile out(&d.bytes, capacity);
    const codec::status st = codec::decode(t, out, m, set).code;
    if (st != codec::status::done) d.code = st == codec::status::noend ? 4 : 7;
  }
  platform::textline line;
  while (t.readline(line, SIZE_MAX)) d.rest += line.head + (line.newline ? "\n" : "");
  return d;
}

inline std::string randombytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace vorn::testing
