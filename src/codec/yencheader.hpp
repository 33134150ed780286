// A yEnc header as the begin-line search takes it: the begin of an entry, and what it tells
// the body. Internal to the codec.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorn/codec.hpp"

namespace vorn::codec {

struct yencheader {
  std::uint64_t size = 0;   // the file's bytes
  std::uint32_t part = 0;   // 0: a file in one piece
  std::uint32_t total = 0;  // 0: none given
};

// Reads `line` (its line end excluded) as a yEnc header that starts an entry: "=ybegin" with
// its line, size and name fields. The name goes to b.name, with the form and the mode of a
// new file (yEnc carries none); `h` gets the rest.
bool readybegin(std::string_view line, beginline& b, yencheader& h);

// Whether a search for begin lines of these forms looks for yEnc headers.
constexpr bool acceptsyenc(form accept) {
  return accept == form::either || accept == form::yenc;
}

}  // namespace vorn::codec
