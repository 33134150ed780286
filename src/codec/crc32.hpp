// The CRC-32 yEnc carries (the zlib and Ethernet one: polynomial 0x04C11DB7 reflected, the
// register starting at all ones and inverted at the end). Streaming, so a part is checked as
// it comes, and combinable, so a whole file's value follows from its parts' values in any
// order of arrival. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn::codec {

// The ways of computing it; every one gives the same value.
enum class crc32path : int {
  tables = 0,   // slicing by 16: sixteen 256-entry tables, 16 bytes a step
  pclmul = 1,   // carry-less multiplies fold 64 bytes a step (x86 PCLMULQDQ)
  vpclmul = 2,  // the same on 256-bit registers, 128 bytes a step (x86 VPCLMULQDQ with AVX2)
  avx512 = 3,   // on 512-bit registers, 256 bytes a step (VPCLMULQDQ with AVX-512F)
};

// The paths this processor supports, best first; tables is always the last. Found once, on
// the first call.
std::span<const crc32path> crc32paths() noexcept;
bool crc32supports(crc32path path) noexcept;
const char* crc32pathname(crc32path path) noexcept;

// The CRC-32 of the bytes so far followed by data[0..n): crc is the value of the bytes so far
// (0 for none), the result is the value with data added. So crc32update(crc32update(0, a),
// b) is the value of a followed by b. With the best path, or with the one given (tables where
// this processor does not support it).
std::uint32_t crc32update(std::uint32_t crc, const void* data, size_t n) noexcept;
std::uint32_t crc32update(crc32path path, std::uint32_t crc, const void* data, size_t n) noexcept;

// The CRC-32 of a block A followed by a block B of lengthb bytes, from crca (A's value) and
// crcb (B's value) alone. Costs a few dozen carry-less products in 32 bits, whatever lengthb.
std::uint32_t crc32combine(std::uint32_t crca, std::uint32_t crcb, std::uint64_t lengthb) noexcept;

namespace crc32detail {

// The register itself (not inverted) through the tables, and through the folding paths for n
// of 64 (pclmul), 128 (vpclmul) or 256 (avx512) or more; the folding paths' file has no
// tables of its own and ends with these.
std::uint32_t tablesupdate(std::uint32_t reg, const unsigned char* p, size_t n) noexcept;
#if defined(__x86_64__)
std::uint32_t pclmulupdate(std::uint32_t reg, const unsigned char* p, size_t n) noexcept;
std::uint32_t vpclmulupdate(std::uint32_t reg, const unsigned char* p, size_t n) noexcept;
std::uint32_t avx512update(std::uint32_t reg, const unsigned char* p, size_t n) noexcept;
#endif

}  // namespace crc32detail

}  // namespace vorn::codec
