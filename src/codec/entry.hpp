// What the pieces of the entry decoder share of the entry being read. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/textsource.hpp"
#include "vorn/codec.hpp"

namespace vorn::codec {

// Owns what is known of the entry being read: its begin line and quote prefix, the method of
// its body, the body lines read, and how and where it ended. Every piece ends the entry here.
struct entry {
  beginline begin;
  // A quote prefix ("> ") that stood before the begin line and so stands before every line of
  // the entry; lines are read without it.
  std::string prefix;
  method m = method::none;
  bool started = false;  // the body is being read, its method known
  std::uint64_t bodylines = 0;
  int badchar = -1;
  unsigned tolerances = 0;  // bits of tolerance
  status final = status::more;
  std::uint64_t endedat = 0;  // the line where the entry ended

  bool ended() const { return final != status::more; }
  step end(status code, std::uint64_t line) {
    final = code;
    endedat = line;
    return step::go;
  }
};

// The line just read (put in text.ahead) goes back to the text, where it is counted again: the
// entry ended on the line before it.
inline step unreadline(textsource& text, entry& e) {
  e.endedat = text.lineno;
  --text.lineno;
  return step::replay;
}

inline size_t room(const outbuffer& out) {
  return out.size - out.pos;
}

}  // namespace vorn::codec
