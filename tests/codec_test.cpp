#include "codec/codec.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support.hpp"

namespace vorn::testing {
namespace {

using codec::method;

// Body lines written by hand from the alphabets: count character, groups, newline.
struct workedline {
  std::string bytes;
  std::string uu, quote, xx;  // the data line, newline not shown
};

// clang-format off
const workedline workedlines[] = {
    {"abc", "#86)C", "#86)C", "1MK7X"},
    {std::string(3, '\0'), "#    ", "#````", "1++++"},
    {"a", "!80  ", "!80``", "-ME++"},
    {"ab", "\"86( ", "\"86(`", "0MK6+"},
    {"\xFF\xFF\xFF", "#____", "#____", "1zzzz"},
};
// clang-format on

std::string lineof(const workedline& w, method m) {
  return m == method::normaluu ? w.uu : m == method::quoteuu ? w.quote : w.xx;
}

std::string zeroline(method m) {
  return std::string(1, codec::translate(0, m)) + "\n";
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
  for (method m : allmethods)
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
  std::string encode(const std::string& bytes, method m,
                     size_t capacity = platform::outfile::defaultcapacity) const {
    return encodebody(bytes, m, capacity, set());
  }
  decoded decode(const std::string& text, method m, size_t chunk = SIZE_MAX,
                 size_t capacity = platform::textin::defaultcapacity) const {
    return decodebody(text, m, chunk, capacity, set());
  }
};

TEST_P(percodec, workedlinesencodeanddecode) {
  const method m = GetParam().m;
  for (const auto& w : workedlines) {
    const std::string body = lineof(w, m) + "\n" + zeroline(m);
    EXPECT_EQ(encode(w.bytes, m), body) << w.uu;
    const decoded d = decode(body, m);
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
  for (size_t n : {1u, 2u, 3u, 44u, 45u, 46u, 90u, 137u}) {
    const std::string body = encode(randombytes(n, static_cast<unsigned>(n)), m);
    std::vector<std::string> lines;
    for (size_t at = 0; at < body.size();) {
      const size_t nl = body.find('\n', at);
      ASSERT_NE(nl, std::string::npos);
      lines.push_back(body.substr(at, nl - at));
      at = nl + 1;
    }
    const size_t fulls = n / 45, rest = n % 45;
    ASSERT_EQ(lines.size(), fulls + (rest ? 1 : 0) + 1) << n;
    for (size_t i = 0; i < fulls; ++i) {
      EXPECT_EQ(lines[i].size(), 61u);
      EXPECT_EQ(lines[i][0], full);
    }
    if (rest) {
      EXPECT_EQ(lines[fulls].size(), 1 + 4 * ((rest + 2) / 3)) << n;
      EXPECT_EQ(codec::untranslate(lines[fulls][0], m), rest);
    }
    EXPECT_EQ(lines.back(), zeroline(m).substr(0, 1));
  }
}

TEST_P(percodec, roundtripeverysizeandblockboundary) {
  const method m = GetParam().m;
  for (size_t n = 0; n <= 200; ++n) {
    const std::string bytes = randombytes(n, static_cast<unsigned>(n) + 7);
    const decoded d = decode(encode(bytes, m) + "end\n", m, 1 + n % 67);
    ASSERT_EQ(d.code, 0) << n;
    ASSERT_EQ(d.bytes, bytes) << n;
    ASSERT_EQ(d.rest, "end\n") << n;
  }
  // Larger than one read block of the encoder and of the text reader.
  for (size_t n : {45u * 4096u, 45u * 4096u + 1u, 1000003u}) {
    const std::string bytes = randombytes(n, 3);
    const std::string body = encode(bytes, m);
    ASSERT_TRUE(encode(bytes, m, 1024) == body);
    for (size_t chunk : {size_t{4093}, SIZE_MAX}) {
      for (size_t capacity : {size_t{1024}, size_t{5000}, platform::textin::defaultcapacity}) {
        const decoded d = decode(body, m, chunk, capacity);
        ASSERT_EQ(d.code, 0);
        ASSERT_TRUE(d.bytes == bytes) << n << " chunk " << chunk << " capacity " << capacity;
      }
    }
  }
}

TEST_P(percodec, linesmissingcharactersreadaszero) {
  // A count-45 line cut after 30 data characters, then the zero-count line, arranged so the
  // 62 bytes look like one full line; it must decode as if the characters were there as 0.
  const method m = GetParam().m;
  const char zero = codec::translate(0, m);
  const std::string data(30, codec::translate(1, m));
  const std::string cut = std::string(1, codec::translate(45, m)) + data + "\n" +
                          std::string(1, zero) + std::string(28, '!') + "\n";
  ASSERT_EQ(cut.size(), 62u);
  const std::string whole =
      std::string(1, codec::translate(45, m)) + data + std::string(30, zero) + "\n" + zeroline(m);
  const decoded a = decode(cut, m), b = decode(whole, m);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(a.bytes.size(), 45u);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST_P(percodec, bodythatbreaksoffkeepswhatwasdecoded) {
  const method m = GetParam().m;
  const std::string bytes = randombytes(100, 1);
  std::string body = encode(bytes, m);
  body.resize(body.size() - 2);  // drop the zero-count line
  const decoded d = decode(body, m);
  EXPECT_EQ(d.code, 7);
  EXPECT_EQ(d.bytes, bytes);
}

TEST_P(percodec, carriagereturnsandctrlz) {
  const method m = GetParam().m;
  const std::string bytes = randombytes(200, 9);
  std::string crlf;
  for (char c : encode(bytes, m) + "end\n")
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

TEST_P(percodec, carriagereturnsandctrlzinandaroundfulllines) {
  // Whatever path reads a line, and however the input arrives in reads and buffers, the body
  // decodes as its text in text mode does.
  const method m = GetParam().m;
  const std::string body = encode(randombytes(40 * codec::linebytes + 20, 5), m) + "end\n";
  for (const auto& e : textmodeedits) {
    for (size_t line : {size_t{0}, size_t{16}, size_t{38}}) {
      for (size_t at : textmodepositions) {
        std::string text = body;
        const size_t where = line * codec::fulllinelength + at;
        text.replace(where, e.replace ? e.bytes.size() : 0, e.bytes);
        for (size_t chunk :
             {size_t{1}, size_t{61}, size_t{62}, size_t{63}, size_t{1000}, SIZE_MAX}) {
          for (size_t capacity : {size_t{1024}, platform::textin::defaultcapacity}) {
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
  const std::string body = encode(bytes, m) + "end\n";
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
      for (size_t capacity : {size_t{1024}, platform::textin::defaultcapacity}) {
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
  // fourth may hold any byte.
  const method m = GetParam().m;
  std::string text;
  unsigned x = 99;
  for (int line = 0; line < 400; ++line) {
    text += codec::translate(45, m);
    for (int i = 0; i < 60; ++i) {
      x = x * 1103515245u + 12345u;
      char c = static_cast<char>(line % 4 == 3 ? x >> 24 : 0x20 + (x >> 24) % 0x60);
      if (c == '\n') c = 'x';
      text += c;
    }
    text += '\n';
    if (line % 37 == 5) text[text.size() - 1 - (x >> 8) % 60] = '\n';
  }
  text += zeroline(m);
  const decoded here = decode(text, m);
  const decoded scalar =
      decodebody(text, m, SIZE_MAX, platform::textin::defaultcapacity, codec::isa::scalar);
  EXPECT_EQ(here.code, scalar.code);
  EXPECT_TRUE(here.bytes == scalar.bytes);
  EXPECT_EQ(here.rest, scalar.rest);
}

TEST_P(percodec, newlineatanypositionofafulllineendsitearly) {
  // Each vector step covers its own stretch of the line, and the last one only part of a
  // register: a newline anywhere among the 61 characters after the count must leave the line
  // to the general path, as the scalar path reads it.
  const method m = GetParam().m;
  const std::string full = encode(randombytes(3 * codec::linebytes, 4), m);
  const size_t linelength = codec::fulllinelength;
  for (size_t at = 1; at < linelength; ++at) {
    std::string text = full.substr(0, 3 * linelength);
    text[linelength + at] = '\n';
    text += zeroline(m);
    const decoded here = decode(text, m);
    const decoded scalar =
        decodebody(text, m, SIZE_MAX, platform::textin::defaultcapacity, codec::isa::scalar);
    EXPECT_EQ(here.code, scalar.code) << "newline at " << at;
    EXPECT_TRUE(here.bytes == scalar.bytes) << "newline at " << at;
    EXPECT_EQ(here.rest, scalar.rest) << "newline at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(methods, percodec, ::testing::ValuesIn(isacases()),
                         [](const auto& p) { return casename(p.param); });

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
    {"hashalonecompletedwithspaces", method::normaluu, "#\n \n", std::string(3, '\0'), 0},
    {"hashaloneunderquote", method::quoteuu, "#\n`\n", std::string(3, '\0'), 0},
    {"charactersbeyondthecountignored", method::normaluu, "#86)CXYZ\n \n", "abc", 0},
    {"emptylinecounts42undernormal", method::normaluu, "\n \n", std::string(42, '\0'), 0},
    {"emptylinecounts42underquote", method::quoteuu, "\n`\n", std::string(42, '\0'), 0},
    {"emptylineendsxx", method::xx, "\n1MK7X\n", "", 0},
    {"count63", method::normaluu, "_" + std::string(84, '_') + "\n \n", std::string(63, '\xFF'), 0},
    {"count1", method::normaluu, "!80\n \n", "a", 0},
    {"count2", method::xx, "0MK6+\n+\n", "ab", 0},
    {"a0endsuu", method::normaluu, "\xA0\n#86)C\n", "", 0},
    {"e0endsquote", method::quoteuu, "\xE0\n", "", 0},
    {"characteroutsidealphabetendsxx", method::xx, "*1MK7X\n", "", 0},
    {"xxoutsidealphabetreadsaszero", method::xx, "1*MK7X\n+\n", std::string("\x01\x85\x89", 3), 0},
    {"lastlinewithoutnewline", method::normaluu, "#86)C\n ", "abc", 0},
    {"nozerocountline", method::normaluu, "#86)C\n", "abc", 7},
    {"emptyinput", method::xx, "", "", 7},
    {"verylonglineskipped", method::normaluu, "#86)C" + std::string(1 << 20, 'x') + "\n \n", "abc", 0},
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
  const decoded d =
      decodebody(c.body, c.m, 1000, platform::textin::defaultcapacity, std::get<1>(GetParam()));
  EXPECT_EQ(d.code, c.code);
  EXPECT_EQ(d.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    lines, odd, ::testing::Combine(::testing::ValuesIn(oddlines), ::testing::ValuesIn(allisas)),
    [](const auto& p) {
      return std::get<0>(p.param).name + "_" + codec::isaname(std::get<1>(p.param));
    });

}  // namespace
}  // namespace vorn::testing
