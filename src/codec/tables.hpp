// Lookup tables of the methods, built from translate and untranslate so they cannot
// disagree with them. Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/core.hpp"

namespace vorn::codec {

struct encodetable {
  char single[64];
  // The two characters of a 12-bit value, high 6 bits first in memory: as a 16-bit word in
  // the machine's byte order, so four of them make one 64-bit store.
  std::uint16_t pairword[4096];
};

struct decodetable {
  // Set in every shifted entry of a byte outside the method's alphabet (and of every byte from
  // 0x80 on), so one test per line finds a line the full-line kernels leave to the general
  // path: one that ends early (a newline among the characters), one that text mode changes (a
  // carriage return, a Ctrl-Z), or one with a character the general path reports.
  static constexpr std::uint32_t stopflag = 0x80000000u;
  std::uint8_t value[256];
  std::uint32_t shifted[4][256];  // value << 18, << 12, << 6, << 0
};

// Encode tables for normaluu, quoteuu, xx or base64; decode tables for the first three (not
// none). The base64 decoder validates, so it keeps a table of its own (base64.hpp).
const encodetable& encodetablefor(method m);
const decodetable& decodetablefor(method m);

}  // namespace vorn::codec
