// Arbitrary bytes encoded under each method and decoded back must come out unchanged: under
// that method and under the method the decoder finds itself, fed in random slices and through
// small output buffers, with the lines ended as mail ends them (CR LF) as well. Every
// instruction set and every way of feeding the encoder must write the text encodefile writes.
#include <algorithm>
#include <string>

#include "fuzzing.hpp"

namespace {

using namespace vorn;
using codec::method;
using codec::status;
using fuzzing::check;

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A decode of an encoded file: its one entry whole, then no other.
void checkback(const fuzzing::decoded& r, std::string_view bytes, method m) {
  check(r.entries.size() == 2 && r.entries[0].code == status::done &&
            r.entries[1].code == status::nobegin,
        "the entry did not decode whole");
  check(r.bytes == bytes, "the bytes changed");
  const fuzzing::entry& e = r.entries[0];
  check(e.name == "FUZZ" && e.mode == 0644 && e.which == codec::formof(m), "the begin line");
}

void checkbody(std::string_view bytes, method m, codec::isa set) {
  std::string body = codec::encodebody(bytes, m, set);
  const auto lines = static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n'));
  // A base64 body runs to its end line, which the body leaves to the file.
  if (m == method::base64) body += codec::base64endline;
  std::string back;
  const codec::result r = codec::decodebody(body, m, back, set);
  check(r.code == status::done && back == bytes, "the body did not decode back");
  check(r.lines == lines + (m == method::base64 ? 1 : 0), "the body's line count");
}

// The analysis of an encoded file finds its method as the decode does, and reads it whole.
void checkanalysis(std::string_view file, method m) {
  codec::beginline begin;
  const codec::analysis a = codec::analyzefile(file, begin);
  const method expected = m == method::base64 ? method::base64
                          : m == method::xx   ? method::xx
                                              : method::normaluu;
  check(a.found == expected && a.code == status::done, "the analysis of an encoded file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzing::prng r(bytes);
  for (method m : fuzzing::methods) {
    const size_t beginlength = codec::formatbeginline(0644, "FUZZ", m).size();
    std::string first;
    for (codec::isa set : codec::supportedisas()) {
      const std::string file = codec::encodefile(bytes, 0644, "FUZZ", m, set);
      check(file.size() == codec::encoder::encodedsize(m, bytes.size(), beginlength),
            "encodedsize");
      if (first.empty()) first = file;
      check(file == first, "instruction sets disagree");
      check(fuzzing::encodestrings(fuzzing::randomcut(bytes, r), m, set) == file,
            "the encoder fed in slices");
      check(fuzzing::encodebuffers(fuzzing::randomcut(bytes, r), m, set, r) == file,
            "the encoder through small buffers");
      checkbody(bytes, m, set);

      const fuzzing::run given = fuzzing::decoding(m, set);
      // The decoder finds the method of whatever the encoder wrote.
      const fuzzing::run found = fuzzing::decoding(method::none, set);
      checkback(fuzzing::decodestrings(fuzzing::randomcut(file, r), given), bytes, m);
      checkback(fuzzing::decodebuffers(fuzzing::randomcut(file, r), given, r), bytes, m);
      checkback(fuzzing::decodestrings(fuzzing::randomcut(file, r), found), bytes, m);
      const std::string mail = crlf(file);
      checkback(fuzzing::decodestrings(fuzzing::randomcut(mail, r), found), bytes, m);
      checkback(fuzzing::decodebuffers(fuzzing::randomcut(mail, r), given, r), bytes, m);
    }
    checkanalysis(first, m);
  }
  return 0;
}
