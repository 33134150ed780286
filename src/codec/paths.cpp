/*
 * Selects the kernels the codec runs: the processor is probed once, the best path found becomes
 * current, and activekernels looks up its table at each call, so a usepath switch shows from the
 * next call on.
 */
#include <vector>

#include "codec/codec.hpp"
#include "codec/kernels.hpp"

namespace vorn::codec {

namespace {

const kernels& kernelsof(path p) {
#if defined(__x86_64__)
  if (p == path::avx2) return avx2kernels;
  if (p == path::ssse3) return ssse3kernels;
#endif
  (void)p;
  return scalarkernels;
}

std::vector<path> detect() {
  std::vector<path> found;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) found.push_back(path::avx2);
  if (__builtin_cpu_supports("ssse3")) found.push_back(path::ssse3);
#endif
  // Added last and unconditionally: the list runs from best to plainest and is never empty, which
  // front() relies on.
  found.push_back(path::scalar);
  return found;
}

const std::vector<path>& supported() {
  static const std::vector<path> paths = detect();
  return paths;
}

// Chosen once, at start-up: the best path the processor supports.
path current = supported().front();

}  // namespace

const std::vector<path>& supportedpaths() {
  return supported();
}

path activepath() {
  return current;
}

// A path that was not detected returns false and leaves current as it was, since its instructions
// could fault on this processor.
bool usepath(path p) {
  for (path q : supported()) {
    if (q == p) {
      current = p;
      return true;
    }
  }
  return false;
}

const char* pathname(path p) {
  switch (p) {
    case path::avx2: return "avx2";
    case path::ssse3: return "ssse3";
    case path::scalar: break;
  }
  return "scalar";
}

const kernels& activekernels() {
  return kernelsof(current);
}

}  // namespace vorn::codec
