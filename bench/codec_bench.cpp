// In-memory throughput of encode and decode for each method and full-line path, through the
// streams and of the kernels alone, with memcpy of the same size as the yardstick. Bytes per second
// count the binary side (the input of encode, the output of decode), so the figures compare
// directly with memcpy and with each other.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "codec/core.hpp"
#include "codec/kernels.hpp"
#include "platform/streams.hpp"

namespace {

using vorn::codec::method;
namespace platform = vorn::platform;

constexpr size_t size = 16 << 20;

const std::string& randomdata() {
  static const std::string data = [] {
    std::string s(size, '\0');
    unsigned long long x = 88172645463325252ull;
    for (char& c : s) x ^= x << 13, x ^= x >> 7, x ^= x << 17, c = static_cast<char>(x);
    return s;
  }();
  return data;
}

std::string encoded(method m) {
  std::string body;
  platform::infile in(randomdata());
  platform::outfile out(&body);
  vorn::codec::encode(in, out, m);
  out.close();
  return body;
}

void bm_memcpy(benchmark::State& state) {
  const std::string& src = randomdata();
  std::string dst(src.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The instruction set in range(1); one the processor lacks is reported as skipped.
bool chooseisa(benchmark::State& state, vorn::codec::isa& set) {
  set = static_cast<vorn::codec::isa>(state.range(1));
  if (vorn::codec::supports(set)) {
    state.SetLabel(vorn::codec::isaname(set));
    return true;
  }
  state.SkipWithError("this processor lacks the instruction set");
  return false;
}

void bm_encode(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  std::string body;
  body.reserve(size * 62 / 45 + 64);
  for (auto _ : state) {
    body.clear();
    platform::infile in(randomdata());
    platform::outfile out(&body);
    vorn::codec::encode(in, out, m, set);
    out.close();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void bm_decode(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  const std::string body = encoded(m);
  std::string bytes;
  bytes.reserve(size + 64);
  for (auto _ : state) {
    bytes.clear();
    platform::infile in(body);
    platform::textin text(in);
    platform::outfile out(&bytes);
    vorn::codec::decode(text, out, m, set);
    out.close();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The full-line kernels alone, without the streams around them, over range(2) KiB of binary
// data: 128 stays in the processor's cache, as the tool's buffers do; 16384 comes from memory.
void bm_encodelines(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  const size_t lines = static_cast<size_t>(state.range(2)) * 1024 / vorn::codec::linebytes;
  std::string src(randomdata());
  src.resize(size + vorn::codec::kernelreadslack);
  std::string dst(lines * vorn::codec::fulllinelength + vorn::codec::kernelwriteslack, '\0');
  const auto& k = vorn::codec::kernelsfor(set);
  for (auto _ : state) {
    k.encodelines(reinterpret_cast<const unsigned char*>(src.data()), lines, dst.data(), m);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * lines *
                                               vorn::codec::linebytes));
}

void bm_decodelines(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  std::string body = encoded(m);
  const size_t lines = static_cast<size_t>(state.range(2)) * 1024 / vorn::codec::linebytes;
  body.resize(body.size() + vorn::codec::kernelreadslack);
  std::string dst(lines * vorn::codec::linebytes + vorn::codec::kernelwriteslack, '\0');
  const auto& k = vorn::codec::kernelsfor(set);
  for (auto _ : state) {
    const size_t done =
        k.decodelines(reinterpret_cast<const unsigned char*>(body.data()), lines, dst.data(), m);
    if (done != lines) state.SkipWithError("a line did not take the fast path");
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * lines *
                                               vorn::codec::linebytes));
}

// The base64 full-line kernels alone, to set beside the UU ones above.
void bm_encodebase64lines(benchmark::State& state) {
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  const size_t lines = size / vorn::codec::base64linebytes;
  std::string src(randomdata());
  src.resize(size + vorn::codec::kernelreadslack);
  std::string dst(lines * vorn::codec::base64linelength + vorn::codec::kernelwriteslack, '\0');
  const auto& k = vorn::codec::kernelsfor(set);
  for (auto _ : state) {
    k.encodebase64lines(reinterpret_cast<const unsigned char*>(src.data()), lines, dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * lines *
                                               vorn::codec::base64linebytes));
}

void bm_decodebase64lines(benchmark::State& state) {
  vorn::codec::isa set;
  if (!chooseisa(state, set)) return;
  std::string body = encoded(method::base64);
  const size_t lines = size / vorn::codec::base64linebytes;
  body.resize(body.size() + vorn::codec::kernelreadslack);
  std::string dst(lines * vorn::codec::base64linebytes + vorn::codec::kernelwriteslack, '\0');
  const auto& k = vorn::codec::kernelsfor(set);
  for (auto _ : state) {
    const size_t done =
        k.decodebase64lines(reinterpret_cast<const unsigned char*>(body.data()), lines, dst.data());
    if (done != lines) state.SkipWithError("a line did not take the fast path");
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * lines *
                                               vorn::codec::base64linebytes));
}

BENCHMARK(bm_memcpy)->Unit(benchmark::kMillisecond);
// Methods 0 normal UU, 1 quote UU, 2 XX, 3 base64; instruction sets 0 scalar, 1 SSSE3, 2 AVX2.
BENCHMARK(bm_encode)
    ->ArgNames({"method", "isa"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_decode)
    ->ArgNames({"method", "isa"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_encodelines)
    ->ArgNames({"method", "isa", "kib"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {128, size >> 10}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_decodelines)
    ->ArgNames({"method", "isa", "kib"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {128, size >> 10}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_encodebase64lines)
    ->ArgNames({"method", "isa"})
    ->ArgsProduct({{3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_decodebase64lines)
    ->ArgNames({"method", "isa"})
    ->ArgsProduct({{3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
