/*
 * Builds each method's lookup tables at compile time, so they are constant data before any code
 * runs, and hands out references to them by the method's number.
 */
#include "codec/tables.hpp"

#include <bit>

#include "codec/lines.hpp"

namespace vorn::codec {

namespace {

constexpr encodetable makeencodetable(method m) {
  encodetable t{};
  for (unsigned v = 0; v < 64; ++v) t.single[v] = translate(v, m);
  for (unsigned i = 0; i < 4096; ++i) {
    const auto first = static_cast<std::uint8_t>(translate(i >> 6, m));
    const auto second = static_cast<std::uint8_t>(translate(i & 63u, m));
    // The first character must take the lower address: for XX, i = 1 gives "+-", the word 0x2D2B
    // on a little-endian machine.
    t.pairword[i] = std::endian::native == std::endian::little
                        ? static_cast<std::uint16_t>(first | second << 8)
                        : static_cast<std::uint16_t>(first << 8 | second);
  }
  return t;
}

constexpr decodetable makedecodetable(method m) {
  decodetable t{};
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned v = untranslate(static_cast<char>(c), m);
    // Value 0 also belongs to a real character, so only the flag can mark a byte as outside.
    const std::uint32_t flag =
        c >= 0x80 || !inalphabet(static_cast<char>(c), m) ? decodetable::stopflag : 0;
    t.value[c] = static_cast<std::uint8_t>(v);
    // ORing one entry from each row joins four values into 24 bits, with bit 31 left for the flag:
    // 1, 2, 3, 4 give 0x0420C4.
    t.shifted[0][c] = (v << 18) | flag;
    t.shifted[1][c] = (v << 12) | flag;
    t.shifted[2][c] = (v << 6) | flag;
    t.shifted[3][c] = v | flag;
  }
  return t;
}

// The order must match the numeric values of the method enum, which index both arrays unchecked.
constexpr encodetable encodetables[4] = {
    makeencodetable(method::normaluu), makeencodetable(method::quoteuu),
    makeencodetable(method::xx), makeencodetable(method::base64)};
constexpr decodetable decodetables[3] = {makedecodetable(method::normaluu),
                                         makedecodetable(method::quoteuu),
                                         makedecodetable(method::xx)};

}  // namespace

const encodetable& encodetablefor(method m) {
  return encodetables[static_cast<int>(m)];
}
const decodetable& decodetablefor(method m) {
  return decodetables[static_cast<int>(m)];
}

}  // namespace vorn::codec
