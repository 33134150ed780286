// Reproducible bytes for the tests: the same seed gives the same bytes in every test binary.
#pragma once

#include <cstddef>
#include <string>

namespace vorn::testing {

inline std::string randombytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace vorn::testing
