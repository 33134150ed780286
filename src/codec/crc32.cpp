#include "codec/crc32.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "codec/cpufeatures.hpp"

namespace vorn::codec {

namespace {

// The polynomial with its bits reversed: bit 31 stands for x^0, as the register holds it.
constexpr std::uint32_t reflectedpoly = 0xEDB88320u;

using slicetables = std::array<std::array<std::uint32_t, 256>, 16>;

// table[0][b]: the register after one byte b from a zero register; table[k][b]: the same
// byte followed by k zero bytes, so sixteen lookups take sixteen bytes at once.
constexpr slicetables makeslicetables() {
  slicetables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (r & 1u ? reflectedpoly : 0u);
    t[0][b] = r;
  }
  for (size_t k = 1; k < 16; ++k)
    for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
  return t;
}

constexpr slicetables slices = makeslicetables();

inline std::uint64_t load64le(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint32_t lookup8(std::uint64_t v, size_t top) {
  return slices[top][v & 0xFFu] ^ slices[top - 1][(v >> 8) & 0xFFu] ^
         slices[top - 2][(v >> 16) & 0xFFu] ^ slices[top - 3][(v >> 24) & 0xFFu] ^
         slices[top - 4][(v >> 32) & 0xFFu] ^ slices[top - 5][(v >> 40) & 0xFFu] ^
         slices[top - 6][(v >> 48) & 0xFFu] ^ slices[top - 7][v >> 56];
}

// Polynomials mod P in the register's bit order. a times b, mod P.
constexpr std::uint32_t multmodp(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b >> 1) ^ (b & 1u ? reflectedpoly : 0u);
  }
  return product;
}

// x^(2^k) mod P for k = 0..66: enough for x^(8n) with any 64-bit n.
constexpr std::array<std::uint32_t, 67> makepowers() {
  std::array<std::uint32_t, 67> p{};
  p[0] = 1u << 30;  // x^1
  for (size_t k = 1; k < p.size(); ++k) p[k] = multmodp(p[k - 1], p[k - 1]);
  return p;
}

constexpr std::array<std::uint32_t, 67> powers = makepowers();

struct pathlist {
  std::array<crc32path, 4> paths{};
  size_t count = 0;
};

// Asked of the processor once, on first use, as the instruction sets are.
const pathlist& detected() noexcept {
  static const pathlist list = [] {
    pathlist l;
#if defined(__x86_64__)
    const bool vpclmul = cpuhas(cpufeature::vpclmul) && cpuhas(cpufeature::pclmul);
    if (vpclmul && cpuhas(cpufeature::avx512f)) l.paths[l.count++] = crc32path::avx512;
    if (vpclmul && cpuhas(cpufeature::avx2)) l.paths[l.count++] = crc32path::vpclmul;
    if (cpuhas(cpufeature::pclmul)) l.paths[l.count++] = crc32path::pclmul;
#endif
    l.paths[l.count++] = crc32path::tables;
    return l;
  }();
  return list;
}

}  // namespace

namespace crc32detail {

std::uint32_t tablesupdate(std::uint32_t reg, const unsigned char* p, size_t n) noexcept {
  for (; n >= 16; n -= 16, p += 16)
    reg = lookup8(load64le(p) ^ reg, 15) ^ lookup8(load64le(p + 8), 7);
  for (; n > 0; --n, ++p) reg = (reg >> 8) ^ slices[0][(reg ^ *p) & 0xFFu];
  return reg;
}

}  // namespace crc32detail

std::span<const crc32path> crc32paths() noexcept {
  const pathlist& l = detected();
  return {l.paths.data(), l.count};
}

bool crc32supports(crc32path path) noexcept {
  for (crc32path p : crc32paths())
    if (p == path) return true;
  return false;
}

const char* crc32pathname(crc32path path) noexcept {
  switch (path) {
    case crc32path::avx512: return "avx512";
    case crc32path::vpclmul: return "vpclmul";
    case crc32path::pclmul: return "pclmul";
    case crc32path::tables: break;
  }
  return "tables";
}

std::uint32_t crc32update(crc32path path, std::uint32_t crc, const void* data, size_t n) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
  // Short of what a path folds in one step, the next path down is as quick.
  if (path == crc32path::avx512 && n >= 256 && crc32supports(path))
    return ~crc32detail::avx512update(~crc, p, n);
  if ((path == crc32path::avx512 || path == crc32path::vpclmul) && n >= 128 &&
      crc32supports(crc32path::vpclmul))
    return ~crc32detail::vpclmulupdate(~crc, p, n);
  if (path != crc32path::tables && n >= 64 && crc32supports(crc32path::pclmul))
    return ~crc32detail::pclmulupdate(~crc, p, n);
#endif
  (void)path;
  return ~crc32detail::tablesupdate(~crc, p, n);
}

std::uint32_t crc32update(std::uint32_t crc, const void* data, size_t n) noexcept {
  return crc32update(crc32paths()[0], crc, data, n);
}

// The value of A followed by B is A's value times x^(8 lengthb), plus B's value: the all-ones
// start and end of the two cancel out (the zlib identity).
std::uint32_t crc32combine(std::uint32_t crca, std::uint32_t crcb, std::uint64_t lengthb) noexcept {
  std::uint32_t shift = 1u << 31;  // x^0
  for (size_t k = 3; lengthb != 0; lengthb >>= 1, ++k)
    if (lengthb & 1u) shift = multmodp(powers[k], shift);
  return multmodp(shift, crca) ^ crcb;
}

}  // namespace vorn::codec
