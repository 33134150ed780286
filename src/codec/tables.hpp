// Lookup tables of the methods, built from translate and untranslate so they cannot
// disagree with them. Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/codec.hpp"

namespace vorn::codec {

struct encodetable {
  char single[64];
  // The two characters of a 12-bit value, high 6 bits first in memory: as a 16-bit word in
  // the machine's byte order, so four of them make one 64-bit store.
  std::uint16_t pairword[4096];
};

struct decodetable {
  // Set in every shifted entry of the newline, so one test per line finds a line that ends
  // early among characters a full line expects.
  static constexpr std::uint32_t newlineflag = 0x80000000u;
  std::uint8_t value[256];
  std::uint32_t shifted[4][256];  // value << 18, << 12, << 6, << 0
};

// Tables for normaluu, quoteuu, xx or base64 (not none). The base64 decoder validates, so it
// keeps a table of its own (base64.hpp).
const encodetable& encodetablefor(method m);
const decodetable& decodetablefor(method m);

}  // namespace vorn::codec
