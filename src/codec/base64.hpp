// The base64 form over the platform streams: body encoder, validating decoder, the end-line
// scan of the analysis, and the scalar full-line kernels. Internal to the codec; encode,
// decode and analyze hand the base64 method and form to these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/codec.hpp"

namespace vorn::codec {

// Writes the base64 lines for the bytes of `in` (see encodebody): returns as encode does.
status encodebase64(platform::infile& in, platform::outfile& out, isa set);

// Decodes a base64 body up to and including its end line (see decodebody).
result decodebase64(platform::textin& in, platform::outfile& out, isa set);

// Reads lines up to and including the base64 end line, data unexamined (see analyzebody).
analysis analyzebase64(platform::textin& in);

// Watches one line, character by character, for the end line "====" among blanks and tabs.
struct endlinewatch {
  unsigned marks = 0;    // the "=" seen while the line may still be the end line
  bool possible = true;  // nothing else but blanks and tabs seen
  // Returns whether the line may still be the end line.
  bool see(char c) {
    if (c == '=') {
      if (++marks > 4) possible = false;
    } else if (!isblankchar(c)) {
      possible = false;
    }
    return possible;
  }
  bool isend() const { return possible && marks == 4; }
};

// The base64 decoding table: for each character its value shifted into place within a
// group of four (value << 18, << 12, << 6, << 0), or the flag for any character outside the
// alphabet, so that OR-ing a group's four entries both decodes and validates it.
struct base64decodetable {
  static constexpr std::uint32_t invalid = 0x80000000u;
  std::uint32_t shifted[4][256];
};

consteval base64decodetable makebase64decodetable() {
  base64decodetable t{};
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned v = untranslate(static_cast<char>(c), method::base64);
    const bool inside = v != 0 || c == static_cast<unsigned char>(base64string[0]);
    for (unsigned k = 0; k < 4; ++k)
      t.shifted[k][c] = inside ? v << (18 - 6 * k) : base64decodetable::invalid;
  }
  return t;
}

inline constexpr base64decodetable base64decode = makebase64decodetable();

}  // namespace vorn::codec
