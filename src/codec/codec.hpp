// The codec: the three alphabets, the body encoder, the body decoder and method detection.
// It reads and writes only through the streams it is given. When a body breaks off it prints
// its own message and ends the run (platform::exitprocess) with exit code 7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/streams.hpp"

namespace vorn::codec {

// The method code handed to every codec function. `none` is what the command line holds
// before a method letter is seen: no run matches it and every mapping yields 0 for it.
enum class method : int { normaluu = 0, quoteuu = 1, xx = 2, none = -1 };

// The XX alphabet: the 6-bit value v is written as the character at position v.
inline constexpr char xxstring[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The character for a 6-bit value (0 to 63, or a line count 0 to 45). Normal UU writes
// (v AND 0x3F) + 0x20; quote UU the same except a back-quote for 0 (tested before the mask);
// XX the character xxstring[v]; none the character 0.
constexpr char translate(unsigned value, method m) {
  switch (m) {
    case method::normaluu: return static_cast<char>((value & 0x3Fu) + 0x20u);
    case method::quoteuu: return value == 0 ? '`' : static_cast<char>((value & 0x3Fu) + 0x20u);
    case method::xx: return xxstring[value & 0x3Fu];
    case method::none: break;
  }
  return 0;
}

// The 6-bit value of a character. Both UU methods: back-quote is 0, any other character c is
// (c - 0x20) AND 0x3F on 8 bits, so characters outside the alphabet get values too (a newline
// reads as 42). XX: the position in xxstring, 0 for any character outside it. none: 0.
constexpr unsigned untranslate(char c, method m) {
  const auto u = static_cast<unsigned char>(c);
  switch (m) {
    case method::normaluu:
    case method::quoteuu: return u == 0x60 ? 0u : ((u - 0x20u) & 0x3Fu);
    case method::xx:
      if (u == '+') return 0;
      if (u == '-') return 1;
      if (u >= '0' && u <= '9') return u - '0' + 2u;
      if (u >= 'A' && u <= 'Z') return u - 'A' + 12u;
      if (u >= 'a' && u <= 'z') return u - 'a' + 38u;
      return 0;
    case method::none: break;
  }
  return 0;
}

// Bytes carried by a full body line, and that line's length with its count character and
// newline.
inline constexpr size_t linebytes = 45;
inline constexpr size_t fulllinelength = 62;

// Writes to dst the four characters of the bytes b[0..2]: b0>>2, (b0<<4 & 0x30)|(b1>>4),
// (b1<<2 & 0x3C)|(b2>>6), b2 & 0x3F.
void outsplit(const unsigned char* b, char* dst, method m);

// Reads bytes into buf until n are read or the input ends; returns the number read.
size_t freadn(platform::infile& in, char* buf, size_t n);

// Writes the whole body for the bytes of `in`: lines of 45 bytes, a shorter last data line
// whose positions past the count in its last group are zero, and the zero-count line.
// A read error ends the body early (the stream reports it; the caller checks in.failed()).
void encode(platform::infile& in, platform::outfile& out, method m);

// With A..D the values of four[0..3]: writes b0 = A<<2|B>>4, b1 = B<<4|C>>2, b2 = C<<6|D,
// each kept to 8 bits, as many of them as count asks for (up to 3). Returns how many.
size_t insplit(const char* four, char* dst, unsigned count, method m);

// Decodes body lines from `in` into `out` up to and including the zero-count line, leaving
// `in` just after it. Validates nothing: characters outside the alphabet decode by the table,
// and characters a line lacks for its count read as the value 0. When the input ends first,
// prints "Error in Encoded file.\n" and ends the run with exit code 7; what was decoded so far
// stays written.
void decode(platform::textin& in, platform::outfile& out, method m);

// Tells the method of a body from its first line (M: UU, h: XX, case-sensitive), prints it,
// and reads on to the zero-count line of that method. Returns normaluu or xx. Ends the run
// with exit code 7 when the first line shows neither or the input ends first.
method analyze(platform::textin& in);

// The instruction-set paths for full lines. All give identical results; the scalar path runs
// everywhere, the others only where the processor has the instructions.
enum class path : int { scalar = 0, ssse3 = 1, avx2 = 2 };

// The paths this processor supports, best first; scalar is always among them.
const std::vector<path>& supportedpaths();
// The path in use: the best supported one, chosen at start-up.
path activepath();
// Switches the path (tests, fuzzing, benchmarks). Returns false, changing nothing, when the
// processor does not support it.
bool usepath(path p);
const char* pathname(path p);

// The first character of a line as the decoder sees it: a line that is only a newline starts
// with that newline.
inline char firstchar(const platform::textline& line) {
  return line.head.empty() ? '\n' : line.head[0];
}

}  // namespace vorn::codec
