// Encodes and decodes through the installed library only; exits 0 when everything agrees.
#include <vorn/codec.hpp>

#include <cstdio>
#include <string>

int main() {
  using namespace vorn::codec;
  int failures = 0;
  const auto expect = [&failures](bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "consumer: %s\n", what), ++failures;
  };
  expect(encodebody("abc", method::normaluu) == "#86)C\n \n", "normal UU body of abc");
  expect(encodebody("abc", method::xx, isa::scalar) == "1MK7X\n+\n", "XX body of abc");

  std::string bytes(1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  for (isa set : supportedisas()) {
    const std::string file = encodefile(bytes, 0644, "data.bin", method::quoteuu, set);
    std::string back;
    beginline begin;
    const result r = decodefile("Some mail\r\n" + file, method::quoteuu, back, begin, set);
    expect(r.code == status::done, "decodefile status");
    expect(back == bytes, "round trip");
    expect(begin.mode == 0644 && begin.name == "data.bin", "begin line");
  }
  expect(analyzebody(encodebody(bytes, method::xx)).found == method::xx, "analysis");
  std::string cut;
  expect(decodebody("#86)C\n", method::normaluu, cut).code == status::brokeoff, "broken body");
  if (failures == 0) std::puts("consumer: ok");
  return failures == 0 ? 0 : 1;
}
