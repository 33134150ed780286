#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/progress.hpp"

namespace vorn::platform {
namespace {

struct linecase {
  std::uint64_t done, size;
  double seconds;
  std::string line;
};

TEST(progressline, shareandrate) {
  // clang-format off
  const linecase cases[] = {
      {0, 1000, 1.0, "  0%  0.0 B/s"},
      {999, 1000, 1.0, " 99%  999.0 B/s"},         // never 100% before the end
      {1000, 1000, 2.0, "100%  500.0 B/s"},
      {3000, 1000, 1.0, "100%  3.0 kB/s"},         // a file that grew while read
      {999950, 2000000, 1.0, " 49%  1.0 MB/s"},    // rounding up to the next unit moves to it
      {999940, 2000000, 1.0, " 49%  999.9 kB/s"},
      {std::uint64_t{5} << 40, std::uint64_t{10} << 40, 0.5, " 50%  11.0 TB/s"},
      {7, 10, 0.0, " 70%  0.0 B/s"},
  };
  // clang-format on
  for (const linecase& c : cases)
    EXPECT_EQ(progressline(c.done, c.size, c.seconds), c.line) << c.done << " of " << c.size;
}

}  // namespace
}  // namespace vorn::platform
