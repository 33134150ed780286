// VORN_ISA, as a process started with it sees it: each row runs the probe in a child.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "vorn/codec.hpp"

namespace vorn::testing {
namespace {

using codec::isa;

// What the probe prints when started with VORN_ISA set to `value`, or without it.
std::string probe(const std::optional<std::string>& value) {
  const std::string env = value ? "VORN_ISA='" + *value + "'; export VORN_ISA" : "unset VORN_ISA";
  const std::string command = env + "; exec '" VORN_ISA_PROBE "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "(no probe)";
  std::string out;
  char buf[64];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(isa, bestobeysvornisawherethesetissupported) {
  // The list the processor gives is never touched by the variable.
  const isa best = codec::supportedisas()[0];
  const auto ifsupported = [best](isa s) { return codec::isaname(codec::supports(s) ? s : best); };
  const struct {
    std::optional<std::string> value;
    std::string chosen;
  } cases[] = {
      {std::nullopt, codec::isaname(best)},
      {"scalar", "scalar"},
      {"ssse3", ifsupported(isa::ssse3)},
      {"avx2", ifsupported(isa::avx2)},
      // Names are taken exactly as isaname gives them; anything else leaves the best.
      {"", codec::isaname(best)},
      {"AVX2", codec::isaname(best)},
      {"scalar ", codec::isaname(best)},
      {"neon", codec::isaname(best)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe(c.value), c.chosen) << "VORN_ISA=" << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace vorn::testing
