// Encodes and decodes through the installed library only; exits 0 when everything agrees.
#include <cstdio>
#include <string>
#include <vector>
#include <vorn/codec.hpp>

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

  // Streaming: a mail with two attachments, read 100 bytes at a time into a small buffer of
  // the program's own, each entry's method found by the decoder.
  encoder e(method::base64, 0600, "second.bin");
  std::string second;
  e.feed(bytes.substr(0, 500), second);
  e.feed(bytes.substr(500), second);
  e.finish(second);
  const std::string mail =
      "Subject: two\n\n" + encodefile(bytes, 0644, "first.bin", method::xx) + "--\n" + second;
  decoder d;
  std::vector<char> room(decoder::minroom);
  std::vector<std::string> names, contents(1);
  for (size_t at = 0; at <= mail.size();) {
    inbuffer in{mail.data() + at, std::min<size_t>(100, mail.size() - at), 0};
    outbuffer out{room.data(), room.size(), 0};
    const status st = at == mail.size() ? d.finish(out) : d.decode(in, out);
    contents.back().append(room.data(), out.pos);
    at += in.pos;
    if (st == status::more) continue;
    if (st != status::done) break;
    names.push_back(d.begin().name);
    contents.emplace_back();
    d.next();
  }
  expect(names.size() == 2 && names[0] == "first.bin" && names[1] == "second.bin", "entry names");
  expect(contents.size() == 3 && contents[0] == bytes && contents[1] == bytes, "entry bytes");

  // A file in two parts, the second first, each headed by its part line: the scan tells each
  // part's place in the file, and its body's bytes follow.
  const std::string whole = encodefile(bytes.substr(0, 100), 0644, "p.bin", method::normaluu);
  const size_t cut1 = whole.find('\n') + 1 + 62;
  const std::string parts =
      "~vorn part 2 of 2, bytes 45 to 100 of 100, uu: p.bin\n" + whole.substr(cut1) +
      "Subject: and the first\n\n~vorn part 1 of 2, bytes 0 to 45 of 100, uu: p.bin\n" +
      whole.substr(0, cut1);
  scan sc;
  std::string joined(100, '\0');
  std::vector<char> scratch(decoder::minroom);
  std::uint64_t at = 0;
  size_t partsread = 0;
  inbuffer in{parts.data(), parts.size(), 0};
  for (;;) {
    outbuffer out{scratch.data(), scratch.size(), 0};
    const scan::event ev = sc.next(in, out, true);
    if (sc.inpart() && at + out.pos <= joined.size())
      joined.replace(at, out.pos, scratch.data(), out.pos), at += out.pos;
    if (ev == scan::event::part) at = sc.part().from, ++partsread;
    if (ev == scan::event::end) break;
  }
  expect(partsread == 2 && joined == bytes.substr(0, 100), "a file in parts, second part first");
  expect(analyzebody(encodebody(bytes, method::xx)).found == method::xx, "analysis");
  std::string cut;
  expect(decodebody("#86)C\n", method::normaluu, cut).code == status::truncated, "broken body");
  if (failures == 0) std::puts("consumer: ok");
  return failures == 0 ? 0 : 1;
}
