// The pieces of the base64 form the entry decoder and the kernels share: the end-line watch,
// the validating decode table, and the reader of groups of four characters. Internal to the
// codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/core.hpp"

namespace vorn::codec {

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

// A character of the base64 alphabet; one that may stand in a base64 body line (the alphabet,
// the padding, blanks and tabs).
inline bool inbase64alphabet(char c) {
  return base64decode.shifted[0][static_cast<unsigned char>(c)] != base64decodetable::invalid;
}
inline bool inbase64line(char c) {
  return inbase64alphabet(c) || c == '=' || c == ' ' || c == '\t';
}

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
  // A last group of two or three characters without the "=" that completes it.
  bool unpadded() const { return !ended_ && have_ >= 2; }
  // The data ended with its padding complete ("=" or "==").
  bool padded() const { return ended_ && padsleft_ == 0; }

 private:
  std::uint32_t group_ = 0;
  unsigned have_ = 0;
  unsigned padsleft_ = 0;
  bool ended_ = false;
};

}  // namespace vorn::codec
