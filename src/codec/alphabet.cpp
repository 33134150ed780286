#include "codec/tables.hpp"

namespace vorn::codec {

namespace {

constexpr encodetable makeencodetable(method m) {
  encodetable t{};
  for (unsigned v = 0; v < 64; ++v) t.single[v] = translate(v, m);
  for (unsigned i = 0; i < 4096; ++i) {
    t.pair[i][0] = translate(i >> 6, m);
    t.pair[i][1] = translate(i & 63u, m);
  }
  return t;
}

constexpr decodetable makedecodetable(method m) {
  decodetable t{};
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned v = untranslate(static_cast<char>(c), m);
    const std::uint32_t flag = c == '\n' ? decodetable::newlineflag : 0;
    t.value[c] = static_cast<std::uint8_t>(v);
    t.shifted[0][c] = (v << 18) | flag;
    t.shifted[1][c] = (v << 12) | flag;
    t.shifted[2][c] = (v << 6) | flag;
    t.shifted[3][c] = v | flag;
  }
  return t;
}

constexpr encodetable encodetables[3] = {makeencodetable(method::normaluu),
                                         makeencodetable(method::quoteuu),
                                         makeencodetable(method::xx)};
constexpr decodetable decodetables[3] = {makedecodetable(method::normaluu),
                                         makedecodetable(method::quoteuu),
                                         makedecodetable(method::xx)};

}  // namespace

const encodetable& encodetablefor(method m) { return encodetables[static_cast<int>(m)]; }
const decodetable& decodetablefor(method m) { return decodetables[static_cast<int>(m)]; }

}  // namespace vorn::codec
