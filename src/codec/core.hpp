// The pieces every part of the codec shares: the group splits of the UU form and the blanks of
// the formats. Internal to the codec; nothing here knows of files or streams.
#pragma once

#include <cstddef>
#include <string_view>

#include "vorn/codec.hpp"

namespace vorn::codec {

// Writes to dst the four characters of the bytes b[0..2]: b0>>2, (b0<<4 & 0x30)|(b1>>4),
// (b1<<2 & 0x3C)|(b2>>6), b2 & 0x3F.
void outsplit(const unsigned char* b, char* dst, method m);

// With A..D the values of four[0..3]: writes b0 = A<<2|B>>4, b1 = B<<4|C>>2, b2 = C<<6|D,
// each kept to 8 bits, as many of them as count asks for (up to 3). Returns how many.
size_t insplit(const char* four, char* dst, unsigned count, method m);

// The blanks of the formats: space and tab (around begin-line fields, inside base64 lines).
inline bool isblankchar(char c) {
  return c == ' ' || c == '\t';
}

// DOS text mode: a carriage return is dropped wherever it stands, and Ctrl-Z ends the input.
inline constexpr char carriagereturn = '\r';
inline constexpr char ctrlz = '\x1A';

// The value of a hexadecimal digit in either case (mail's escapes: =XX, %XX), or -1.
inline int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// True when text starts with lowerprefix, letters compared in any case.
bool startswithnocase(std::string_view text, std::string_view lowerprefix);

}  // namespace vorn::codec
