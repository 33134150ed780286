// In-memory throughput of encode and decode for each method, with memcpy of the same size as
// the yardstick. Bytes per second count the binary side (the input of encode, the output of
// decode), so the figures compare directly with memcpy and with each other.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "codec/codec.hpp"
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

void bm_encode(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  std::string body;
  body.reserve(size * 62 / 45 + 64);
  for (auto _ : state) {
    body.clear();
    platform::infile in(randomdata());
    platform::outfile out(&body);
    vorn::codec::encode(in, out, m);
    out.close();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void bm_decode(benchmark::State& state) {
  const auto m = static_cast<method>(state.range(0));
  const std::string body = encoded(m);
  std::string bytes;
  bytes.reserve(size + 64);
  for (auto _ : state) {
    bytes.clear();
    platform::infile in(body);
    platform::textin text(in);
    platform::outfile out(&bytes);
    vorn::codec::decode(text, out, m);
    out.close();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(bm_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_encode)->ArgName("method")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_decode)->ArgName("method")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
