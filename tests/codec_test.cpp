#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/core.hpp"
#include "codec/kernels.hpp"
#include "support.hpp"

namespace vorn::testing {
namespace {

using codec::method;

// Body lines written by hand from the alphabets: count character, groups, newline.
struct workedline {
  std::string bytes;
  std::string uu, quote, xx, base64;  // the data line, newline not shown
};

// clang-format off
const workedline workedlines[] = {
    {"abc", "#86)C", "#86)C", "1MK7X", "YWJj"},
    {std::string(3, '\0'), "#    ", "#````", "1++++", "AAAA"},
    {"a", "!80  ", "!80``", "-ME++", "YQ=="},
    {"ab", "\"86( ", "\"86(`", "0MK6+", "YWI="},
    {"\xFF\xFF\xFF", "#____", "#____", "1zzzz", "////"},
};
// clang-format on

std::string lineof(const workedline& w, method m) {
  switch (m) {
    case method::normaluu: return w.uu;
    case method::quoteuu: return w.quote;
    case method::xx: return w.xx;
    case method::base64: return w.base64;
    case method::yenc:
    case method::none: break;
  }
  return "";
}

bool isbase64(method m) {
  return m == method::base64;
}

// What ends the body the encoder writes: the zero-count line (the base64 form has none).
std::string zeroline(method m) {
  return isbase64(m) ? "" : std::string(1, codec::translate(0, m)) + "\n";
}

// An encoded body as the decoder expects it: the base64 form ends with its end line.
std::string closed(const std::string& body, method m) {
  return isbase64(m) ? body + "====\n" : body;
}

// A full line: the bytes it carries and its length with its count character and newline.
struct lineshape {
  size_t bytes, length;
};

lineshape fullline(method m) {
  if (isbase64(m)) return {codec::base64linebytes, codec::base64linelength};
  return {codec::linebytes, codec::fulllinelength};
}

// Every case runs under each method and each instruction set; sets the processor lacks are
// skipped.
const codec::isa allisas[] = {codec::isa::scalar, codec::isa::ssse3, codec::isa::avx2};

struct isacase {
  method m;
  codec::isa set;
};

std::vector<isacase> isacases() {
  std::vector<isacase> cases;
  for (method m : everymethod)
    for (codec::isa set : allisas) cases.push_back({m, set});
  return cases;
}

std::string casename(const isacase& c) {
  return methodname(c.m) + "_" + codec::isaname(c.set);
}

void PrintTo(const isacase& c, std::ostream* os) {
  *os << casename(c);
}

#define SKIP_UNLESS_SUPPORTED(set) \
  if (!codec::supports(set)) GTEST_SKIP() << "this processor has no " << codec::isaname(set)

class percodec : public ::testing::TestWithParam<isacase> {
 protected:
  void SetUp() override { SKIP_UNLESS_SUPPORTED(GetParam().set); }
  codec::isa set() const { return GetParam().set; }
  std::string encode(const std::string& bytes, method m, size_t capacity = defaultcapacity) const {
    return encodebody(bytes, m, capacity, set());
  }
  decoded decode(const std::string& text, method m, size_t chunk = SIZE_MAX,
                 size_t capacity = defaultcapacity) const {
    return decodebody(text, m, chunk, capacity, set());
  }
};

TEST_P(percodec, workedlinesencodeanddecode) {
  const method m = GetParam().m;
  for (const auto& w : workedlines) {
    const std::string body = lineof(w, m) + "\n" + zeroline(m);
    EXPECT_EQ(encode(w.bytes, m), body) << w.uu;
    const decoded d = decode(closed(body, m), m);
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.bytes, w.bytes) << w.uu;
  }
}

TEST_P(percodec, emptyinputisthezerocountlinealone) {
  EXPECT_EQ(encode("", GetParam().m), zeroline(GetParam().m));
}

TEST_P(percodec, linestructurebysize) {
  const method m = GetParam().m;
  const char full = codec::translate(45, m);
  const lineshape shape = fullline(m);
  // Base64 lines carry no count character and the body no zero-count line.
  const size_t counted = isbase64(m) ? 0 : 1;
  for (size_t n : {1u, 2u, 3u, 44u, 45u, 46u, 56u, 57u, 58u, 90u, 137u}) {
    const std::string body = encode(randombytes(n, static_cast<unsigned>(n)), m);
    std::vector<std::string> lines;
    for (size_t at = 0; at < body.size();) {
      const size_t nl = body.find('\n', at);
      ASSERT_NE(nl, std::string::npos);
      lines.push_back(body.substr(at, nl - at));
      at = nl + 1;
    }
    const size_t fulls = n / shape.bytes, rest = n % shape.bytes;
    ASSERT_EQ(lines.size(), fulls + (rest ? 1 : 0) + counted) << n;
    for (size_t i = 0; i < fulls; ++i) {
      EXPECT_EQ(lines[i].size(), shape.length - 1);
      if (counted) {
        EXPECT_EQ(lines[i][0], full);
      }
    }
    if (rest) {
      EXPECT_EQ(lines[fulls].size(), counted + 4 * ((rest + 2) / 3)) << n;
      if (counted) {
        EXPECT_EQ(codec::untranslate(lines[fulls][0], m), rest);
      }
    }
    if (counted) {
      EXPECT_EQ(lines.back(), zeroline(m).substr(0, 1));
    }
  }
}

TEST_P(percodec, roundtripeverysizeandblockboundary) {
  const method m = GetParam().m;
  for (size_t n = 0; n <= 200; ++n) {
    const std::string bytes = randombytes(n, static_cast<unsigned>(n) + 7);
    const decoded d = decode(closed(encode(bytes, m), m) + "end\n", m, 1 + n % 67);
    ASSERT_EQ(d.code, 0) << n;
    ASSERT_EQ(d.bytes, bytes) << n;
    ASSERT_EQ(d.rest, "end\n") << n;
  }
  // Larger than one read block of the encoder and of the text reader.
  for (size_t n : {45u * 4096u, 45u * 4096u + 1u, 57u * 4096u + 1u, 1000003u}) {
    const std::string bytes = randombytes(n, 3);
    const std::string body = encode(bytes, m);
    ASSERT_TRUE(encode(bytes, m, 1024) == body);
    for (size_t chunk : {size_t{4093}, SIZE_MAX}) {
      for (size_t capacity : {size_t{1024}, size_t{5000}, defaultcapacity}) {
        const decoded d = decode(closed(body, m), m, chunk, capacity);
        ASSERT_EQ(d.code, 0);
        ASSERT_TRUE(d.bytes == bytes) << n << " chunk " << chunk << " capacity " << capacity;
      }
    }
  }
}

TEST_P(percodec, linesmissingcharactersreadaszero) {
  // A count-45 line cut after 57 data characters, then the zero-count line, arranged so the
  // 62 bytes look like one full line; it must decode as if the characters were there as 0.
  const method m = GetParam().m;
  if (isbase64(m)) GTEST_SKIP() << "base64 lines carry no count";
  // XX lines lose nothing on the way: a short one is a damaged one.
  if (m == method::xx) GTEST_SKIP() << "only UU lines lose their trailing spaces";
  const char zero = codec::translate(0, m);
  const std::string data(57, codec::translate(1, m));
  const std::string cut =
      std::string(1, codec::translate(45, m)) + data + "\n" + std::string(1, zero) + "!" + "\n";
  ASSERT_EQ(cut.size(), 62u);
  const std::string whole =
      std::string(1, codec::translate(45, m)) + data + std::string(3, zero) + "\n" + zeroline(m);
  const decoded a = decode(cut, m), b = decode(whole, m);
  // Quote UU writes no blanks to lose: its short line is a damaged one.
  if (m == method::quoteuu) {
    EXPECT_EQ(a.code, 7);
    return;
  }
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(a.bytes.size(), 45u);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST_P(percodec, bodythatbreaksoffkeepswhatwasdecoded) {
  const method m = GetParam().m;
  const std::string bytes = randombytes(100, 1);
  std::string body = encode(bytes, m);
  body.resize(body.size() - zeroline(m).size());  // base64: no end line
  const decoded d = decode(body, m);
  EXPECT_EQ(d.code, isbase64(m) ? 4 : 7);
  EXPECT_EQ(d.bytes, bytes);
}

TEST_P(percodec, carriagereturnsandctrlz) {
  const method m = GetParam().m;
  const std::string bytes = randombytes(200, 9);
  std::string crlf;
  for (char c : closed(encode(bytes, m), m) + "end\n")
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const decoded d = decode(crlf +
                               "\x1A"
                               "garbage\n",
                           m, 5);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.bytes, bytes);
  EXPECT_EQ(d.rest, "end\n");
}

// Text mode applied by hand: every carriage return removed, the text cut at the first Ctrl-Z.
std::string intextmode(const std::string& text) {
  std::string t = text.substr(0, text.find('\x1A'));
  std::erase(t, '\r');
  return t;
}

// Carriage returns and Ctrl-Z put into a body of full lines: inserted before, or put in place
// of, the byte at a position of a line.
struct textmodeedit {
  std::string name;
  std::string bytes;
  bool replace;
};

// clang-format off
const textmodeedit textmodeedits[] = {
    {"carriagereturninserted", "\r", false},
    {"carriagereturnreplaces", "\r", true},
    {"carriagereturnsinserted", "\r\r\r", false},
    {"carriagereturnpairreplaces", "\r\r", true},
    {"ctrlzinserted", "\x1A", false},
    {"ctrlzreplaces", "\x1A", true},
    {"ctrlzaftercarriagereturn", "\r\x1A", false},
    {"carriagereturnafterctrlz", "\x1A\r", true},
};
// Positions in a line of 62 bytes: the count character, the data characters at the edges of
// every vector step (16 and 32 bytes wide), the last one, the newline, and the next line's
// count character.
const size_t textmodepositions[] = {0, 1, 2, 16, 17, 32, 33, 48, 49, 59, 60, 61, 62};
// clang-format on

TEST_P(percodec, actrlzpastthesearchblocksendsthetext) {
  // The Ctrl-Z search runs only a block of 4 KiB ahead of the reading, and skips what the
  // kernels took: one just before, at and after a block's edge, counted from the body's first
  // line or from its begin line, ends the text all the same, inserted or in place of a byte.
  const method m = GetParam().m;
  const std::string body =
      closed(encode(randombytes(300 * fullline(m).bytes + 20, 9), m), m) + "end\n";
  const std::string file = "begin 644 f\n" + body;
  for (size_t where :
       {size_t{4095}, size_t{4096}, size_t{4097}, size_t{8191}, size_t{8193}, size_t{12300}}) {
    for (bool replace : {false, true}) {
      for (const std::string* whole : {&body, &file}) {
        std::string text = *whole;
        text.replace(where, replace ? 1 : 0, "\x1A");
        for (size_t chunk : {size_t{1000}, SIZE_MAX}) {
          if (whole == &file && chunk != SIZE_MAX) continue;  // the one-shot call: one slice
          decoded here, expected;
          if (whole == &body) {
            here = decode(text, m, chunk);
            expected = decode(intextmode(text), m, chunk);
          } else {
            codec::beginline b1, b2;
            here.code = static_cast<int>(codec::decodefile(text, m, here.bytes, b1, set()).code);
            expected.code = static_cast<int>(
                codec::decodefile(intextmode(text), m, expected.bytes, b2, set()).code);
          }
          ASSERT_EQ(here.code, expected.code) << where << (replace ? " replaced" : " inserted");
          ASSERT_TRUE(here.bytes == expected.bytes)
              << where << (replace ? " replaced" : " inserted") << " chunk " << chunk;
          ASSERT_EQ(here.rest, expected.rest) << where;
        }
      }
    }
  }
}

TEST_P(percodec, carriagereturnsandctrlzinandaroundfulllines) {
  // Whatever path reads a line, and however the input arrives in reads and buffers, the body
  // decodes as its text in text mode does.
  const method m = GetParam().m;
  const std::string body =
      closed(encode(randombytes(40 * fullline(m).bytes + 20, 5), m), m) + "end\n";
  for (const auto& e : textmodeedits) {
    for (size_t line : {size_t{0}, size_t{16}, size_t{38}}) {
      for (size_t at : textmodepositions) {
        std::string text = body;
        const size_t where = line * fullline(m).length + at;
        text.replace(where, e.replace ? e.bytes.size() : 0, e.bytes);
        for (size_t chunk :
             {size_t{1}, size_t{61}, size_t{62}, size_t{63}, size_t{1000}, SIZE_MAX}) {
          for (size_t capacity : {size_t{1024}, defaultcapacity}) {
            const decoded here = decode(text, m, chunk, capacity);
            const decoded expected = decode(intextmode(text), m, chunk, capacity);
            ASSERT_EQ(here.code, expected.code)
                << e.name << " line " << line << " at " << at << " chunk " << chunk;
            ASSERT_TRUE(here.bytes == expected.bytes)
                << e.name << " line " << line << " at " << at << " chunk " << chunk;
            ASSERT_EQ(here.rest, expected.rest)
                << e.name << " line " << line << " at " << at << " chunk " << chunk;
          }
        }
      }
    }
  }
}

TEST_P(percodec, carriagereturnsonfulllinesacrossreadblocks) {
  // Every line ended by CR LF, every line with a CR in its middle, and CRs alone between lines,
  // over more than one read block: all read as the text without them.
  const method m = GetParam().m;
  const std::string bytes = randombytes(45 * 9000 + 7, 6);
  const std::string body = closed(encode(bytes, m), m) + "end\n";
  std::string crlf, middle, between;
  for (size_t at = 0; at < body.size();) {
    const size_t nl = body.find('\n', at);
    const std::string line = body.substr(at, nl - at);
    crlf += line + "\r\n";
    middle += line.substr(0, line.size() / 2) + "\r" + line.substr(line.size() / 2) + "\n";
    between += line + "\n" + std::string((at / 62) % 3, '\r');
    at = nl + 1;
  }
  for (const std::string* text : {&crlf, &middle, &between}) {
    for (size_t chunk : {size_t{4093}, SIZE_MAX}) {
      for (size_t capacity : {size_t{1024}, defaultcapacity}) {
        const decoded d = decode(*text, m, chunk, capacity);
        ASSERT_EQ(d.code, 0);
        ASSERT_TRUE(d.bytes == bytes) << chunk << " " << capacity;
        ASSERT_EQ(d.rest, "end\n");
      }
    }
  }
}

TEST_P(percodec, fulllinesofanycharactersdecodeasthegeneralpathdoes) {
  // Lines of the full shape but any characters, some with a newline inside: whatever path
  // takes them must give what the scalar path gives. Most lines hold only characters from
  // 0x20 to 0x7F, the ones the full-line kernels take, whether in the alphabet or not; every
  // fourth may hold any byte. Base64 lines are mostly of the alphabet, or no line would pass
  // the first check.
  const method m = GetParam().m;
  const size_t chars = fullline(m).length - 2 + (isbase64(m) ? 1 : 0);
  std::string text;
  unsigned x = 99;
  for (int line = 0; line < 400; ++line) {
    if (!isbase64(m)) text += codec::translate(45, m);
    for (size_t i = 0; i < chars; ++i) {
      x = x * 1103515245u + 12345u;
      char c = static_cast<char>(line % 4 == 3 ? x >> 24 : 0x20 + (x >> 24) % 0x60);
      if (isbase64(m) && (x >> 16) % 509 != 0) c = codec::translate(x >> 26, m);
      if (c == '\n') c = 'x';
      text += c;
    }
    text += '\n';
    if (line % 37 == 5) text[text.size() - 1 - (x >> 8) % chars] = '\n';
  }
  text = closed(text + zeroline(m), m);
  const decoded here = decode(text, m);
  const decoded scalar = decodebody(text, m, SIZE_MAX, defaultcapacity, codec::isa::scalar);
  EXPECT_EQ(here.code, scalar.code);
  EXPECT_TRUE(here.bytes == scalar.bytes);
  EXPECT_EQ(here.rest, scalar.rest);
}

TEST_P(percodec, newlineatanypositionofafulllineendsitearly) {
  // Each vector step covers its own stretch of the line, and the last one only part of a
  // register: a newline anywhere among the 61 characters after the count must leave the line
  // to the general path, as the scalar path reads it.
  const method m = GetParam().m;
  const lineshape shape = fullline(m);
  const std::string full = encode(randombytes(3 * shape.bytes, 4), m);
  const size_t linelength = shape.length;
  for (size_t at = 1; at < linelength; ++at) {
    std::string text = full.substr(0, 3 * linelength);
    text[linelength + at] = '\n';
    text = closed(text + zeroline(m), m);
    const decoded here = decode(text, m);
    const decoded scalar = decodebody(text, m, SIZE_MAX, defaultcapacity, codec::isa::scalar);
    EXPECT_EQ(here.code, scalar.code) << "newline at " << at;
    EXPECT_TRUE(here.bytes == scalar.bytes) << "newline at " << at;
    EXPECT_EQ(here.rest, scalar.rest) << "newline at " << at;
  }
}

// The full lines alone, straight from the text, as a program that looks at every other line
// itself takes them: as many as decode takes there, then a stop before the first other line,
// after which decode reads on as if it had taken them all.
TEST_P(percodec, fulllinesalonestopbeforethefirstotherline) {
  const method m = GetParam().m;
  const lineshape full = fullline(m);
  const std::string bytes = randombytes(full.bytes * 6 + 40, 11);
  const std::string text = codec::encodefile(bytes, 0644, "f", m);
  // The begin line and the first body line, which starts the body.
  const size_t body = text.find('\n') + 1 + full.length;
  codec::decoder d(m, set());
  std::string out(bytes.size() + 4096, '\0');
  codec::outbuffer o{out.data(), out.size(), 0};
  codec::inbuffer in{text.data(), body, 0};
  EXPECT_EQ(d.decodefulllines(in, o), 0u);  // no body yet
  ASSERT_EQ(d.decode(in, o), codec::status::more);
  ASSERT_EQ(o.pos, full.bytes);
  in.size = text.size();
  ASSERT_EQ(d.decodefulllines(in, o), 5u);
  EXPECT_EQ(in.pos, body + 5 * full.length);
  EXPECT_EQ(o.pos, 6 * full.bytes);
  EXPECT_EQ(d.decodefulllines(in, o), 0u);  // the short line
  EXPECT_EQ(in.pos, body + 5 * full.length);
  EXPECT_EQ(d.decode(in, o), codec::status::done);
  EXPECT_EQ(out.substr(0, o.pos), bytes);
  // After the end, nothing is taken.
  codec::inbuffer again{text.data(), text.size(), body};
  EXPECT_EQ(d.decodefulllines(again, o), 0u);
  EXPECT_EQ(again.pos, body);
}

INSTANTIATE_TEST_SUITE_P(methods, percodec, ::testing::ValuesIn(isacases()),
                         [](const auto& p) { return casename(p.param); });

// The full-line kernels of each instruction set against the scalar ones, called directly:
// the same lines taken and the same bytes written, with every character of the alphabet and
// every byte outside it at every position of a line, and in runs of lines that are not a
// multiple of what a vector step takes at once. Buffers hold exactly the slack the kernels are
// allowed, so the sanitizers see any read or write past it.
class kernelset : public ::testing::TestWithParam<isacase> {
 protected:
  void SetUp() override { SKIP_UNLESS_SUPPORTED(GetParam().set); }
  method m() const { return GetParam().m; }
  lineshape shape() const { return fullline(m()); }
  // Where the characters a line's values go to start, and how many there are.
  size_t firstchar() const { return isbase64(m()) ? 0 : 1; }
  size_t chars() const { return isbase64(m()) ? shape().length - 1 : shape().length - 2; }

  // Every character a line of the method may hold, in value order (UU: space to back-quote).
  std::string alphabet() const {
    std::string a;
    if (m() == method::normaluu || m() == method::quoteuu)
      for (int c = 0x20; c <= 0x60; ++c) a += static_cast<char>(c);
    else
      a = m() == method::xx ? codec::xxstring : codec::base64string;
    return a;
  }

  // The text of `text.size() / length` lines through decode of `set`: the lines it took, and
  // the bytes of those lines.
  std::pair<size_t, std::string> decode(codec::isa set, const std::string& text,
                                        size_t maxlines) const {
    std::vector<unsigned char> in(maxlines * shape().length + codec::kernelreadslack, 0);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(maxlines * shape().length),
              in.begin());
    std::vector<char> out(maxlines * shape().bytes + codec::kernelwriteslack, '\0');
    const codec::kernels& k = codec::kernelsfor(set);
    const size_t taken = isbase64(m()) ? k.decodebase64lines(in.data(), maxlines, out.data())
                                       : k.decodelines(in.data(), maxlines, out.data(), m());
    return {taken, std::string(out.data(), taken * shape().bytes)};
  }

  // Lines of `bytes` through encode of `set`; what it wrote past them must be within the
  // slack, which a mark after it shows.
  std::string encode(codec::isa set, const std::string& bytes, size_t lines) const {
    std::vector<unsigned char> in(lines * shape().bytes + codec::kernelreadslack, 0);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lines * shape().bytes),
              in.begin());
    std::vector<char> out(lines * shape().length + codec::kernelwriteslack + 1, '~');
    const codec::kernels& k = codec::kernelsfor(set);
    if (isbase64(m()))
      k.encodebase64lines(in.data(), lines, out.data());
    else
      k.encodelines(in.data(), lines, out.data(), m());
    EXPECT_EQ(out.back(), '~') << "written past the slack";
    return std::string(out.data(), lines * shape().length);
  }

  // Full lines whose character at position p of line j is the alphabet's (p + j) % size: over
  // as many lines as the alphabet has characters, each stands at every position.
  std::string everycharacter() const {
    const std::string a = alphabet();
    std::string text;
    for (size_t j = 0; j < a.size(); ++j) {
      if (!isbase64(m())) text += codec::translate(static_cast<unsigned>(shape().bytes), m());
      for (size_t p = 0; p < chars(); ++p) text += a[(p + j) % a.size()];
      text += '\n';
    }
    return text;
  }
};

// The line counts every check runs over: one line, pairs and the line after them, and more.
const size_t kernellinecounts[] = {1, 2, 3, 4, 5, 7, 64};

TEST_P(kernelset, encodeseveryvalueateverypositionasscalar) {
  // Line j carries the value (p + j) % 64 at character position p, so over 64 lines each
  // value lands in every lane of every step.
  std::string bytes;
  for (size_t j = 0; j < 64; ++j) {
    unsigned group = 0;
    for (size_t p = 0; p < chars(); ++p) {
      group = group << 6 | static_cast<unsigned>((p + j) % 64);
      if (p % 4 == 3) {
        bytes += static_cast<char>(group >> 16);
        bytes += static_cast<char>(group >> 8);
        bytes += static_cast<char>(group);
        group = 0;
      }
    }
  }
  bytes += randombytes(64 * shape().bytes, 7);
  for (size_t lines : kernellinecounts)
    for (size_t first : {size_t{0}, size_t{64}}) {
      const std::string part = bytes.substr(first * shape().bytes);
      EXPECT_EQ(encode(GetParam().set, part, lines), encode(codec::isa::scalar, part, lines))
          << lines << " lines from line " << first;
    }
}

TEST_P(kernelset, takeseveryalphabetcharacterateverypositionasscalar) {
  const std::string text = everycharacter();
  const size_t all = text.size() / shape().length;
  for (size_t lines : kernellinecounts) {
    const size_t n = std::min(lines, all);
    const auto here = decode(GetParam().set, text, n);
    EXPECT_EQ(here.first, n);
    EXPECT_TRUE(here == decode(codec::isa::scalar, text, n)) << n << " lines";
  }
  const auto here = decode(GetParam().set, text, all);
  EXPECT_EQ(here.first, all);
  EXPECT_TRUE(here == decode(codec::isa::scalar, text, all));
}

TEST_P(kernelset, refuseseverybyteoutsidethealphabetateverypositionasscalar) {
  // Five good lines with one byte outside the alphabet in one of them: the kernel takes the
  // lines before it and writes what the scalar one writes, whichever line and lane it is in.
  const std::string a = alphabet();
  const std::string good = everycharacter().substr(0, 5 * shape().length);
  for (unsigned b = 0; b < 256; ++b) {
    if (a.find(static_cast<char>(b)) != std::string::npos) continue;
    for (size_t p = 0; p < chars(); ++p) {
      const size_t line = (p + b) % 5;
      std::string text = good;
      text[line * shape().length + firstchar() + p] = static_cast<char>(b);
      const auto here = decode(GetParam().set, text, 5);
      ASSERT_EQ(here.first, line) << "byte " << b << " at " << p;
      ASSERT_TRUE(here == decode(codec::isa::scalar, text, 5)) << "byte " << b << " at " << p;
    }
  }
}

TEST_P(kernelset, refuseslinesofanothershapeasscalar) {
  // The count character and the newline, wrong in one line of five.
  const std::string good = everycharacter().substr(0, 5 * shape().length);
  std::vector<size_t> at = {shape().length - 1};
  if (!isbase64(m())) at.push_back(0);
  for (size_t where : at)
    for (size_t line = 0; line < 5; ++line)
      for (char c : {'\n', 'A', ' ', '\r'}) {
        std::string text = good;
        if (text[line * shape().length + where] == c) continue;
        text[line * shape().length + where] = c;
        const auto here = decode(GetParam().set, text, 5);
        EXPECT_EQ(here.first, line) << where << " " << static_cast<int>(c);
        EXPECT_TRUE(here == decode(codec::isa::scalar, text, 5)) << where;
      }
}

std::vector<isacase> vectorcases() {
  std::vector<isacase> cases;
  for (const isacase& c : isacases())
    if (c.set != codec::isa::scalar) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(vectors, kernelset, ::testing::ValuesIn(vectorcases()),
                         [](const auto& p) { return casename(p.param); });

std::string repeated(const std::string& s, size_t times) {
  std::string r;
  r.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) r += s;
  return r;
}

struct oddline {
  std::string name;
  method m;
  std::string body;
  std::string bytes;
  int code;
};

// clang-format off
const oddline oddlines[] = {
    {"zeroasbackquoteundernormal", method::normaluu, "#````\n \n", std::string(3, '\0'), 0},
    {"zeroasspaceunderquote", method::quoteuu, "#    \n`\n", std::string(3, '\0'), 0},
    {"hashalonecompletedwithspaces", method::normaluu, "#\n\nend\n", std::string(3, '\0'), 0},
    // A blank that stayed shows no blank was stripped: the short line was damaged.
    {"hashalonebeforeablankzerolinebreaks", method::normaluu, "#\n \n", std::string(3, '\0'), 7},
    {"hashaloneunderquotebreaks", method::quoteuu, "#\n`\n", "", 7},
    // A trailing character is read past only when the body's full lines all carry one.
    {"onetrailingcharacteronalonelinebreaks", method::normaluu, "#86)CX\n \n", "", 7},
    {"onetrailingcharacteroutsidethealphabetbreaks", method::xx, "1MK7X~\n+\n", "", 7},
    {"trailingcharacteroneverylineandthezeroline", method::quoteuu, "M" + repeated("86)C", 15) + "X\n#86)C!\n`a\n", repeated("abc", 16), 0},
    {"trailingcharacteramonglineswithoutbreaks", method::normaluu, "M" + repeated("86)C", 15) + "\n#86)C!\n \n", repeated("abc", 15), 7},
    {"dotdoubledbymailisundone", method::normaluu, "...&)C9&5F9VAI:FML;6X \n \n", "8bcdefghijklmn", 0},
    {"morecharactersbeyondthecountbreakthebody", method::normaluu, "#86)CXY\n \n", "", 7},
    {"bareendendsthebody", method::normaluu, "#86)C\nEnd\n", "abc", 0},
    {"emptylinebeforeendisthestrippedzeroline", method::normaluu, "#86)C\n\nend\n", "abc", 0},
    {"emptylinesbeforethezeroline", method::xx, "1MK7X\n\n\n+\n", "abc", 0},
    {"emptylinebeforedatabreaksthebody", method::normaluu, "#86)C\n\n#86)C\n \n", "abc", 7},
    {"emptylineatthestartbreaksthebody", method::quoteuu, "\n#86)C\n", "", 7},
    {"emptylinesattheendbreakthebody", method::xx, "1MK7X\n\n", "abc", 7},
    {"count63", method::normaluu, "_" + std::string(84, '_') + "\n \n", std::string(63, '\xFF'), 0},
    {"count1", method::normaluu, "!80  \n \n", "a", 0},
    {"count2", method::xx, "0MK6+\n+\n", "ab", 0},
    {"a0endsuu", method::normaluu, "\xA0\n#86)C\n", "", 0},
    {"e0endsquote", method::quoteuu, "\xE0\n", "", 0},
    {"countoutsidethealphabetbreaksthebody", method::xx, "*1MK7X\n", "", 7},
    {"xxcharacteroutsidethealphabet", method::xx, "1*MK7X\n+\n", "", 7},
    {"uucharacterpastbackquote", method::normaluu, "#86)c\n \n", "", 7},
    {"uuparitybitsread", method::normaluu, "\xA3" "86)\xC3\n \n", "abc", 0},
    {"lastlinewithoutnewline", method::normaluu, "#86)C\n ", "abc", 0},
    {"nozerocountline", method::normaluu, "#86)C\n", "abc", 7},
    {"emptyinput", method::xx, "", "", 7},
    {"verylonglinebreaksthebody", method::normaluu, "#86)C" + std::string(1 << 20, 'x') + "\n \n", "", 7},
    // Base64: 0 done, 7 broke off, 4 no end line.
    {"base64shortlines", method::base64, "Zm9v\nYmFy\n====\n", "foobar", 0},
    {"base64groupsacrosslines", method::base64, "Zm9vY\nmFyYm\nF6\n====\n", "foobarbaz", 0},
    // Only the last line of the begin-base64 form is shorter than the first.
    {"base64shortlinebeforethelastbreaks", method::base64, "Zm9vY\nmF\ny\n====\n", "foobar", 7},
    {"base64blanksandtabs", method::base64, " Zm 9v\tYm\tFy \n====\n", "foobar", 0},
    {"base64emptylines", method::base64, "Zm9v\n\n \nYmFy\n====\n", "foobar", 0},
    {"base64badcharacter", method::base64, "Zm9v\nYm!y\n====\n", "foob", 7},
    {"base64eightbitcharacter", method::base64, "Zm9v\xC3\xA9\n====\n", "foo", 7},
    {"base64dataafterpadding", method::base64, "Zg==Zm9v\n====\n", "f", 7},
    {"base64dataafterpaddingnextline", method::base64, "Zg==\nZm9v\n====\n", "f", 7},
    {"base64paddingafterone", method::base64, "Zm9vZ===\n====\n", "foo", 7},
    {"base64paddingatgroupstart", method::base64, "Zm9v====\n====\n", "foo", 7},
    {"base64paddingonitsownline", method::base64, "Zg\n==\n\n====\n", "f", 0},
    {"base64unpaddedtwo", method::base64, "Zg\n====\n", "f", 7},
    {"base64unpaddedthree", method::base64, "Zm8\n====\n", "fo", 7},
    {"base64halfpadded", method::base64, "Zg=\n====\n", "f", 0},
    {"base64lastgroupofone", method::base64, "Zm9vY\n====\n", "foo", 7},
    {"base64unusedbitsignored", method::base64, "Zh==\n====\n", "f", 0},
    {"base64noendline", method::base64, "Zm9vYmFy\n", "foobar", 4},
    {"base64noendlinelastgroupoftwo", method::base64, "Zm9vYg", "foob", 4},
    {"base64emptyinput", method::base64, "", "", 4},
    {"base64endlinewithblanks", method::base64, "Zm9v\n = = = =\t\n", "foo", 0},
    {"base64endlinewithoutnewline", method::base64, "Zm9v\n====", "foo", 0},
    {"base64fivemarksarenoend", method::base64, "Zm9v\n=====\n====\n", "foo", 7},
    {"base64paddingstartsalinebeforedata", method::base64, "Zm9v\n=Zm9v\n====\n", "foo", 7},
    {"base64endmarksbeforedataonaline", method::base64, "Zm9v\n====Zm9v\n====\n", "foo", 7},
    {"base64paddingafteronecharacterlinestart", method::base64, "Z\n=m9v\n====\n", "", 7},
    {"base64endlineonly", method::base64, "====\n", "", 0},
    {"base64verylongline", method::base64, repeated("Zm9v", 1 << 18) + "\n====\n",
     repeated("foo", 1 << 18), 0},
};
// clang-format on

void PrintTo(const oddline& c, std::ostream* os) {
  *os << c.name;
}

class odd : public ::testing::TestWithParam<std::tuple<oddline, codec::isa>> {
 protected:
  void SetUp() override { SKIP_UNLESS_SUPPORTED(std::get<1>(GetParam())); }
};

TEST_P(odd, decodes) {
  const oddline& c = std::get<0>(GetParam());
  const decoded d = decodebody(c.body, c.m, 1000, defaultcapacity, std::get<1>(GetParam()));
  EXPECT_EQ(d.code, c.code);
  EXPECT_EQ(d.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    lines, odd, ::testing::Combine(::testing::ValuesIn(oddlines), ::testing::ValuesIn(allisas)),
    [](const auto& p) {
      return std::get<0>(p.param).name + "_" + codec::isaname(std::get<1>(p.param));
    });

class base64 : public ::testing::TestWithParam<codec::isa> {
 protected:
  void SetUp() override { SKIP_UNLESS_SUPPORTED(GetParam()); }
};

TEST_P(base64, rfc4648vectors) {
  const struct {
    std::string bytes, body;
  } vectors[] = {
      {"", ""},
      {"f", "Zg==\n"},
      {"fo", "Zm8=\n"},
      {"foo", "Zm9v\n"},
      {"foob", "Zm9vYg==\n"},
      {"fooba", "Zm9vYmE=\n"},
      {"foobar", "Zm9vYmFy\n"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(codec::encodebody(v.bytes, method::base64, GetParam()), v.body) << v.bytes;
    const decoded d = decodebody(v.body + "====\n", method::base64, 1, 1024, GetParam());
    EXPECT_EQ(d.code, 0) << v.bytes;
    EXPECT_EQ(d.bytes, v.bytes);
  }
}

// What coreutils base64 prints for a file, or nothing when it cannot be run.
bool coreutilsbase64(const std::string& bytes, std::string& printed) {
  char path[] = "/tmp/vornb64XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  std::ofstream(path, std::ios::binary) << bytes;
  FILE* pipe = popen(("base64 " + std::string(path) + " 2>/dev/null").c_str(), "r");
  printed.clear();
  char buffer[65536];
  for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    printed.append(buffer, n);
  const bool ran = pipe != nullptr && pclose(pipe) == 0;
  std::remove(path);
  return ran;
}

TEST_P(base64, bodyiswhatcoreutilsprints) {
  if (std::system("command -v base64 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no base64 here";
  for (size_t n : {1u, 56u, 57u, 58u, 1000u, 57u * 4096u + 5u, 300001u}) {
    const std::string bytes = randombytes(n, static_cast<unsigned>(n));
    std::string peer;
    ASSERT_TRUE(coreutilsbase64(bytes, peer));
    ASSERT_TRUE(codec::encodebody(bytes, method::base64, GetParam()) == peer) << n;
    const decoded d = decodebody(peer + "====\n", method::base64, SIZE_MAX, 4096, GetParam());
    ASSERT_EQ(d.code, 0);
    ASSERT_TRUE(d.bytes == bytes) << n;
  }
}

TEST_P(base64, wholefileamongotherlines) {
  const std::string bytes = randombytes(1000, 5);
  const std::string file = codec::encodefile(bytes, 0600, "x.bin", method::base64, GetParam());
  EXPECT_EQ(file.substr(0, 23), "begin-base64 600 x.bin\n");
  EXPECT_EQ(file.substr(file.size() - 5), "====\n");
  // A begin line of the UU form before it is not the one sought.
  std::string back;
  codec::beginline begin;
  const codec::result r = codec::decodefile("begin 644 other\n#86)C\n`\nend\n" + file + "end\n",
                                            method::base64, back, begin, GetParam());
  EXPECT_EQ(r.code, codec::status::done);
  EXPECT_EQ(r.lines, 1000u / 57u + 2u);
  EXPECT_TRUE(back == bytes);
  EXPECT_EQ(begin.name, "x.bin");
  EXPECT_EQ(begin.mode, 0600u);
  EXPECT_EQ(begin.which, codec::form::base64);
}

INSTANTIATE_TEST_SUITE_P(isas, base64, ::testing::ValuesIn(allisas),
                         [](const auto& p) { return std::string(codec::isaname(p.param)); });

TEST(base64analysis, readsuptotheendlinewithoutlookingatthedata) {
  const struct {
    std::string text;
    codec::status code;
    std::uint64_t lines;
  } cases[] = {
      {"Zm9v\n====\nend\n", codec::status::done, 2},
      {"!!!\n\n====\n", codec::status::done, 3},
      {"Zm9v\n =\t= == \n", codec::status::done, 2},
      {"=====\n===\n====", codec::status::done, 3},
      {std::string(100000, 'A') + "====\n====\n", codec::status::done, 2},
      {"Zm9v\n", codec::status::truncated, 1},
      {"Zm9v\n====x", codec::status::truncated, 2},
      {"", codec::status::truncated, 0},
  };
  for (const auto& c : cases) {
    const codec::analysis a = codec::analyzebody(c.text, codec::form::base64);
    EXPECT_EQ(a.found, method::base64) << c.text.substr(0, 20);
    EXPECT_EQ(a.code, c.code) << c.text.substr(0, 20);
    EXPECT_EQ(a.lines, c.lines) << c.text.substr(0, 20);
  }
}

}  // namespace
}  // namespace vorn::testing
