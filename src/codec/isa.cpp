#include <array>
#include <cstdlib>
#include <cstring>

#include "codec/cpufeatures.hpp"
#include "codec/kernels.hpp"

namespace vorn::codec {

namespace {

struct isalist {
  std::array<isa, 3> sets{};
  size_t count = 0;
  isa chosen = isa::scalar;
};

// VORN_ISA pins one path for the whole process, so tests and measurements can run each path
// the processor has through the tool; a name it lacks or does not know leaves the best.
isa choose(const isalist& l) noexcept {
  const char* want = std::getenv("VORN_ISA");
  if (want != nullptr)
    for (size_t i = 0; i < l.count; ++i)
      if (std::strcmp(want, isaname(l.sets[i])) == 0) return l.sets[i];
  return l.sets[0];
}

// Asked of the processor and the environment once, on first use: no work before main, and no
// state that anyone switches afterwards.
const isalist& detected() noexcept {
  static const isalist list = [] {
    isalist l;
#if defined(__x86_64__)
    if (cpuhas(cpufeature::avx2)) l.sets[l.count++] = isa::avx2;
    if (cpuhas(cpufeature::ssse3)) l.sets[l.count++] = isa::ssse3;
#endif
    l.sets[l.count++] = isa::scalar;
    l.chosen = choose(l);
    return l;
  }();
  return list;
}

}  // namespace

std::span<const isa> supportedisas() noexcept {
  const isalist& l = detected();
  return {l.sets.data(), l.count};
}

isa bestisa() noexcept {
  return detected().chosen;
}

bool supports(isa set) noexcept {
  for (isa s : supportedisas())
    if (s == set) return true;
  return false;
}

const char* isaname(isa set) noexcept {
  switch (set) {
    case isa::avx2: return "avx2";
    case isa::ssse3: return "ssse3";
    case isa::scalar: break;
  }
  return "scalar";
}

const kernels& kernelsfor(isa set) noexcept {
#if defined(__x86_64__)
  // Without this test, asking for a set the processor lacks would return kernels that die on an
  // illegal instruction.
  if (supports(set)) {
    if (set == isa::avx2) return avx2kernels;
    if (set == isa::ssse3) return ssse3kernels;
  }
#endif
  (void)set;
  return scalarkernels;
}

const char* libraryversion() noexcept {
  return VORN_VERSION;
}

}  // namespace vorn::codec
