#include "codec/yenc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/crc32.hpp"

namespace vorn::codec {
namespace {

using bytes = std::vector<unsigned char>;

bytes randombytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(gen());
  return b;
}

// ---- CRC-32 ----------------------------------------------------------------------------------

// One bit at a time, straight from the definition: reflected 0x04C11DB7, all ones in and out.
std::uint32_t bitwisecrc(const unsigned char* p, size_t n) {
  std::uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    for (int bit = 0; bit < 8; ++bit) reg = reg & 1u ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return ~reg;
}

TEST(crc32, checkvalueandemptyoneverypath) {
  for (crc32path path : crc32paths()) {
    SCOPED_TRACE(crc32pathname(path));
    EXPECT_EQ(crc32update(path, 0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32update(path, 0, nullptr, 0), 0u);
    EXPECT_EQ(crc32update(path, 0x12345678u, "", 0), 0x12345678u);
  }
  EXPECT_EQ(crc32update(0, "123456789", 9), 0xCBF43926u);
}

// Every length to 300 from every start within 16 bytes, and lengths that run the folding loop
// many times, on every path, against the bitwise reference.
TEST(crc32, everylengthandstartmatchesthereference) {
  const bytes data = randombytes(70000, 1);
  for (crc32path path : crc32paths()) {
    SCOPED_TRACE(crc32pathname(path));
    for (size_t start = 0; start < 16; ++start)
      for (size_t n = 0; n <= 300; ++n)
        ASSERT_EQ(crc32update(path, 0, data.data() + start, n), bitwisecrc(data.data() + start, n))
            << "start " << start << " length " << n;
    for (size_t n : {size_t{4096}, size_t{65536 + 63}, size_t{69999}})
      ASSERT_EQ(crc32update(path, 0, data.data() + 1, n), bitwisecrc(data.data() + 1, n)) << n;
  }
}

TEST(crc32, streamingandcombiningmatchthewhole) {
  const bytes data = randombytes(5000, 2);
  const std::uint32_t whole = bitwisecrc(data.data(), data.size());
  for (crc32path path : crc32paths()) {
    SCOPED_TRACE(crc32pathname(path));
    for (size_t split :
         {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{1000}, size_t{4999}, size_t{5000}}) {
      const std::uint32_t a = crc32update(path, 0, data.data(), split);
      const std::uint32_t b = crc32update(path, 0, data.data() + split, data.size() - split);
      EXPECT_EQ(crc32update(path, a, data.data() + split, data.size() - split), whole) << split;
      EXPECT_EQ(crc32combine(a, b, data.size() - split), whole) << split;
    }
  }
  // Three parts joined either way round, as they may arrive.
  const size_t cut1 = 1234, cut2 = 3777;
  const std::uint32_t a = crc32update(0, data.data(), cut1);
  const std::uint32_t b = crc32update(0, data.data() + cut1, cut2 - cut1);
  const std::uint32_t c = crc32update(0, data.data() + cut2, data.size() - cut2);
  EXPECT_EQ(crc32combine(crc32combine(a, b, cut2 - cut1), c, data.size() - cut2), whole);
  EXPECT_EQ(crc32combine(a, crc32combine(b, c, data.size() - cut2), data.size() - cut1), whole);
}

// Lengths no test can hold in memory still add up: shifting by n1 then n2 is shifting by n1+n2.
TEST(crc32, combiningovergreatlengthsadds) {
  const std::uint64_t lengths[][2] = {
      {1ull << 40, 12345}, {(1ull << 62) + 7, 1ull << 61}, {0xFFFFFFFFull, 1}};
  for (const auto& l : lengths) {
    const std::uint32_t twice = crc32combine(crc32combine(0xDEADBEEFu, 0, l[0]), 0x1234u, l[1]);
    EXPECT_EQ(twice, crc32combine(0xDEADBEEFu, 0x1234u, l[0] + l[1])) << l[0] << "+" << l[1];
  }
  EXPECT_EQ(crc32combine(0xCBF43926u, 0, 0), 0xCBF43926u);
}

// ---- The body ----------------------------------------------------------------------------------

std::string encodeall(const bytes& in, unsigned line, isa set, size_t slice = 0) {
  yencencoder enc;
  enc.line = line;
  std::string out;
  auto feed = [&](const unsigned char* p, size_t n, bool last) {
    // Exactly the bound, so a write past it is a heap overflow to the sanitizers.
    std::vector<char> buffer(yencencodebound(n, line));
    out.append(buffer.data(), yencencode(enc, p, n, buffer.data(), last, set));
  };
  if (slice == 0) {
    feed(in.data(), in.size(), true);
  } else {
    for (size_t at = 0; at < in.size(); at += slice)
      feed(in.data() + at, std::min(slice, in.size() - at), false);
    feed(nullptr, 0, true);
  }
  return out;
}

// Line by line, as a reader would take them.
bytes decodeall(std::string_view text, isa set) {
  bytes out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    const size_t at = out.size();
    out.resize(at + line.size());
    const yencdecoded d = yencdecodeline(line, out.data() + at, set);
    EXPECT_EQ(d.damage, yencdecoded::nodamage) << line;
    out.resize(at + d.size);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return out;
}

// What every encoded text must be: lines of `line` characters (the last one shorter), one more
// only where the line ends in an escape; no NUL, CR or bare '='; nothing at either end of a
// line that a server would strip or double.
void checkshape(std::string_view text, unsigned line, size_t datasize) {
  if (datasize == 0) {
    EXPECT_EQ(text, "");
    return;
  }
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  text.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    const std::string_view l = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    const bool lastline = nl == std::string_view::npos;
    ASSERT_FALSE(l.empty());
    bool endsescaped = false;
    for (size_t i = 0; i < l.size(); ++i) {
      const char c = l[i];
      ASSERT_NE(c, '\0');
      ASSERT_NE(c, '\r');
      endsescaped = c == '=';
      if (endsescaped) {
        ASSERT_LT(++i, l.size()) << "a line ends in an escape";
      }
    }
    if (!lastline) {
      EXPECT_TRUE(l.size() == line || (l.size() == line + 1 && endsescaped)) << l;
    }
    EXPECT_LE(l.size(), size_t{line} + 1) << l;
    EXPECT_TRUE(l.front() != '\t' && l.front() != ' ' && l.front() != '.') << l;
    EXPECT_TRUE(l.back() != '\t' && l.back() != ' ') << l;
    if (lastline) break;
    start = nl + 1;
  }
}

// Hand-worked cases: 0x37 is 'a' (0x37 + 42 = 0x61); the escapes are the characters + 64.
TEST(yencbody, encodesbytesastheformruns) {
  const struct {
    bytes in;
    unsigned line;
    const char* text;
  } cases[] = {
      {{}, 128, ""},
      {{0x00}, 128, "*\n"},
      {{0xD6, 0xE0, 0xE3, 0x13}, 128, "=@=J=M=}\n"},  // NUL, LF, CR, '='
      {{0x37, 0x38, 0x39, 0x3A, 0x3B}, 4, "abcd\ne\n"},
      // An escape in the last column takes the line one character over.
      {{0x37, 0x38, 0x39, 0xD6, 0x3B}, 4, "abc=@\ne\n"},
      {{0x37, 0x38, 0xD6, 0x39, 0x3A}, 4, "ab=@\ncd\n"},
      // TAB (0xDF) and space (0xF6) inside a line stay; at either end they are escaped.
      {{0x37, 0x38, 0xDF, 0x39, 0x3A}, 4, "ab\tc\nd\n"},
      {{0x37, 0x38, 0x39, 0xDF, 0x3A}, 4, "abc=I\nd\n"},
      {{0xDF, 0x37, 0xF6, 0x38}, 4, "=Ia=`\nb\n"},
      {{0x37, 0xF6}, 128, "a=`\n"},  // the body's last byte ends a line
      {{0xF6, 0xF6, 0xF6}, 128, "=` =`\n"},
      // '.' (0x04) is escaped at the start of a line only.
      {{0x37, 0x38, 0x04, 0x39, 0x04}, 2, "ab\n=n\nc.\n"},
      {{0x04}, 1, "=n\n"},
      {{0x37, 0xDF, 0x38}, 1, "a\n=I\nb\n"},
  };
  for (const auto& c : cases)
    for (isa set : supportedisas())
      EXPECT_EQ(encodeall(c.in, c.line, set), c.text) << c.text << " " << isaname(set);
}

// Every byte value at every column of a line, and as the body's last byte, among plain bytes:
// escaped exactly where the form says, the shape kept, and the bytes back on every set.
TEST(yencbody, everybyteateverycolumn) {
  for (unsigned line : {1u, 2u, 5u, 40u}) {
    for (unsigned v = 0; v < 256; ++v) {
      const auto c = static_cast<unsigned char>(v + 42);
      for (unsigned column = 0; column < line; ++column) {
        for (bool endsbody : {false, true}) {
          // In the second line, the plain bytes around it; or the last of the body.
          bytes in(endsbody ? line + column + 1 : 2 * line + 3, 0x37);
          const size_t at = line + column;
          in[at] = static_cast<unsigned char>(v);
          const bool first = column == 0, last = column == line - 1 || endsbody;
          const bool escaped = c == 0 || c == '\n' || c == '\r' || c == '=' ||
                               ((c == '\t' || c == ' ') && (first || last)) || (c == '.' && first);
          const std::string text = encodeall(in, line, isa::scalar);
          SCOPED_TRACE("line " + std::to_string(line) + " byte " + std::to_string(v) + " at " +
                       std::to_string(at));
          EXPECT_EQ(text.find('=') != std::string::npos, escaped) << text;
          checkshape(text, line, in.size());
          for (isa set : supportedisas()) {
            EXPECT_EQ(encodeall(in, line, set), text) << isaname(set);
            EXPECT_EQ(decodeall(text, set), in) << isaname(set);
          }
        }
      }
    }
  }
}

// Bytes rich in the ones that escape, through every line length, whole and in slices of every
// kind (one byte, empty, odd sizes): one text on every set, and the bytes back.
TEST(yencbody, everylinelengthandslicingroundtrips) {
  std::mt19937 gen(3);
  const unsigned char special[] = {0xD6, 0xE0, 0xE3, 0x13, 0xDF, 0xF6, 0x04, 0x37};
  for (unsigned line = 1; line <= 256; ++line) {
    bytes in(3 * line + 70);
    for (auto& b : in) b = gen() % 4 == 0 ? special[gen() % 8] : static_cast<unsigned char>(gen());
    const std::string text = encodeall(in, line, isa::scalar);
    SCOPED_TRACE("line " + std::to_string(line));
    checkshape(text, line, in.size());
    for (isa set : supportedisas()) {
      EXPECT_EQ(decodeall(text, set), in) << isaname(set);
      EXPECT_EQ(encodeall(in, line, set), text) << isaname(set);
      for (size_t slice : {size_t{1}, size_t{2}, size_t{7}, size_t{33}})
        EXPECT_EQ(encodeall(in, line, set, slice), text) << isaname(set) << " slice " << slice;
    }
  }
}

// A slice that ends in a TAB or space mid-line leaves it unwritten until the next call tells
// whether the body goes on; an empty slice changes nothing.
TEST(yencbody, heldbytewaitsforwhatfollows) {
  yencencoder enc;
  const unsigned char part1[] = {0x37, 0xDF};
  std::string out(64, '\0');
  size_t n = yencencode(enc, part1, 2, out.data(), false);
  EXPECT_EQ(std::string(out.data(), n), "a");
  n = yencencode(enc, nullptr, 0, out.data(), false);
  EXPECT_EQ(n, 0u);
  n = yencencode(enc, nullptr, 0, out.data(), true);
  EXPECT_EQ(std::string(out.data(), n), "=I\n");
  EXPECT_EQ(enc.column, 0u);
  EXPECT_EQ(enc.held, -1);
  // The state starts the next body afresh.
  n = yencencode(enc, part1, 2, out.data(), false);
  n += yencencode(enc, part1, 1, out.data() + n, true);
  EXPECT_EQ(std::string(out.data(), n), "a\ta\n");
}

TEST(yencbody, decodesdatalines) {
  const struct {
    const char* line;
    bytes out;
    size_t damage = yencdecoded::nodamage;
  } cases[] = {
      {"", {}},
      {"abc", {0x37, 0x38, 0x39}},
      {"=@=J=M=}", {0xD6, 0xE0, 0xE3, 0x13}},
      {"=y", {0x0F}},  // any character may stand escaped
      {"*", {0x00}},
      {"\x29", {0xFF}},
      {"..n", {0x04, 0x44}},  // a news server's doubled dot
      {".n", {0x04, 0x44}},
      {"..", {0x04}},
      {"a.", {0x37, 0x04}},
      {"a\rb\r", {0x37, 0x38}},
      {"a\nb", {0x37, 0x38}},
      {"ab=", {0x37, 0x38}, 2},
      {"=", {}, 0},
      {"ab=\r", {0x37, 0x38}, 2},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz=", bytes(52, 0), 52},
  };
  for (const auto& c : cases) {
    const std::string_view line = c.line;
    bytes want = c.out;
    if (line.size() == 53)
      for (size_t i = 0; i < 52; ++i) want[i] = static_cast<unsigned char>(line[i] - 42);
    for (isa set : supportedisas()) {
      bytes out(line.size());
      const yencdecoded d = yencdecodeline(line, out.data(), set);
      out.resize(d.size);
      EXPECT_EQ(out, want) << c.line << " " << isaname(set);
      EXPECT_EQ(d.damage, c.damage) << c.line << " " << isaname(set);
    }
  }
}

// Long lines whose escapes and line breaks fall at every offset of a register: the kernels'
// runs stop and start everywhere.
TEST(yencbody, escapesateveryregisteroffsetdecode) {
  for (size_t gap = 0; gap < 70; ++gap) {
    std::string line;
    bytes want;
    for (size_t i = 0; i < 200; ++i) {
      if (i % (gap + 1) == gap) {
        line += "=J";
        want.push_back(0xE0);
      } else {
        line += static_cast<char>('a' + i % 26);
        want.push_back(static_cast<unsigned char>('a' + i % 26 - 42));
      }
      if (i % 37 == 36) line += '\r';
    }
    for (isa set : supportedisas()) {
      bytes out(line.size());
      const yencdecoded d = yencdecodeline(line, out.data(), set);
      out.resize(d.size);
      EXPECT_EQ(out, want) << gap << " " << isaname(set);
    }
  }
}

// Any line at all, damaged ones and runs of '=' among them: every set agrees with scalar on the
// bytes, their count and the damage.
TEST(yencbody, everysetagreesonanyline) {
  std::mt19937 gen(4);
  const char alphabet[] = {'=', '=', '\r', '\n', '.', 'a', 'z', '\0', '\xFF', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string line(gen() % 100, '\0');
    for (char& c : line) c = alphabet[gen() % sizeof alphabet];
    bytes want(line.size());
    const yencdecoded w = yencdecodeline(line, want.data(), isa::scalar);
    want.resize(w.size);
    for (isa set : supportedisas()) {
      bytes out(line.size());
      const yencdecoded d = yencdecodeline(line, out.data(), set);
      out.resize(d.size);
      ASSERT_EQ(out, want) << isaname(set);
      ASSERT_EQ(d.damage, w.damage) << isaname(set);
    }
  }
}

// The body's kernel that finds the line end as it decodes: over any text it takes the line up
// to the first LF exactly when that line is there and undamaged, with the bytes the line
// decoder gives it.
TEST(yencbody, thelinekernelagreeswiththelinedecoder) {
  std::mt19937 gen(5);
  const char alphabet[] = {'=', '\r', '\n', '.', 'a', 'z', '\0', '\xFF', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string text(gen() % 120, 'a');
    for (char& c : text)
      if (gen() % 8 == 0) c = alphabet[gen() % sizeof alphabet];
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    const size_t nl = text.find('\n');
    bytes want(text.size());
    const yencdecoded w =
        yencdecodeline(std::string_view(text).substr(0, nl), want.data(), kernelsfor(isa::scalar));
    want.resize(w.size);
    const bool taken = nl != std::string::npos && w.damage == yencdecoded::nodamage;
    // The line decoder passes a doubled dot over; the kernel is given the line past it.
    const size_t dot = text.size() >= 2 && text[0] == '.' && text[1] == '.' ? 1 : 0;
    for (isa set : supportedisas()) {
      bytes out(text.size());
      size_t size = 0;
      const size_t at =
          kernelsfor(set).yencdecodetoline(src + dot, text.size() - dot, out.data(), size);
      ASSERT_EQ(at, taken ? nl - dot : text.size() - dot) << isaname(set) << " " << round;
      if (!taken) continue;
      out.resize(size);
      ASSERT_EQ(out, want) << isaname(set) << " " << round;
    }
  }
}

// ---- Keyword lines -----------------------------------------------------------------------------

TEST(yenckeywords, parsesbeginlines) {
  const struct {
    const char* line;
    yencparse code;
    std::uint32_t part = 0, total = 0, length = 0;
    std::uint64_t size = 0;
    const char* name = "";
  } cases[] = {
      {"=ybegin line=128 size=123456 name=mybinary.dat", yencparse::ok, 0, 0, 128, 123456,
       "mybinary.dat"},
      {"=ybegin part=1 total=10 line=128 size=500000 name=mybinary.dat", yencparse::ok, 1, 10, 128,
       500000, "mybinary.dat"},
      {"=ybegin part=1          line=128 size=500000 name=my binary  .dat  \r", yencparse::ok, 1, 0,
       128, 500000, "my binary  .dat"},
      {"=ybegin size=5 line=64 name=  a name=b = c\t", yencparse::ok, 0, 0, 64, 5, "a name=b = c"},
      {"=ybegin line=128 size=0 extra=7 name=x", yencparse::ok, 0, 0, 128, 0, "x"},
      {"=ybegin line=4294967295 size=4611686018427387903 name=x", yencparse::ok, 0, 0, 4294967295u,
       4611686018427387903ull, "x"},
      {"=ybegin2 line=128 size=1 name=x", yencparse::other},
      {"=ybeginline=128 size=1 name=x", yencparse::other},
      {"=yend size=1", yencparse::other},
      {" =ybegin line=128 size=1 name=x", yencparse::other},
      {"=ybegin is a format for binaries", yencparse::missing},
      {"=ybegin", yencparse::missing},
      {"=ybegin line=128 size=10", yencparse::missing},
      {"=ybegin line=128 size=10 name=  ", yencparse::missing},
      {"=ybegin size=10 name=x", yencparse::missing},
      {"=ybegin line=128 name=x", yencparse::missing},
      {"=ybegin line=128 size=1x name=x", yencparse::malformed},
      {"=ybegin line=128 size= name=x", yencparse::malformed},
      {"=ybegin line=+128 size=1 name=x", yencparse::malformed},
      {"=ybegin line=128 line=128 size=1 name=x", yencparse::malformed},
      {"=ybegin line=128 junk size=1 name=x", yencparse::malformed},
      {"=ybegin line=128 size=4611686018427387904 name=x", yencparse::range},
      {"=ybegin line=128 size=99999999999999999999999 name=x", yencparse::range},
      {"=ybegin line=4294967296 size=1 name=x", yencparse::range},
      {"=ybegin line=0 size=1 name=x", yencparse::range},
      {"=ybegin part=0 line=128 size=1 name=x", yencparse::range},
      {"=ybegin part=3 total=2 line=128 size=1 name=x", yencparse::range},
  };
  for (const auto& c : cases) {
    ybeginline b;
    b.name = "untouched";
    ASSERT_EQ(parseybegin(c.line, b), c.code) << c.line;
    if (c.code != yencparse::ok) {
      EXPECT_EQ(b.name, "untouched") << c.line;
      continue;
    }
    EXPECT_EQ(b.part, c.part) << c.line;
    EXPECT_EQ(b.total, c.total) << c.line;
    EXPECT_EQ(b.line, c.length) << c.line;
    EXPECT_EQ(b.size, c.size) << c.line;
    EXPECT_EQ(b.name, c.name) << c.line;
  }
}

TEST(yenckeywords, parsespartlines) {
  const struct {
    const char* line;
    yencparse code;
    std::uint64_t begin = 0, end = 0;
  } cases[] = {
      {"=ypart begin=1 end=100000", yencparse::ok, 1, 100000},
      {"=ypart end=500000 begin=400001 \r", yencparse::ok, 400001, 500000},
      {"=ypart begin=7 end=7", yencparse::ok, 7, 7},
      {"=ypart begin=1", yencparse::missing},
      {"=ypart", yencparse::missing},
      {"=ypartbegin=1 end=2", yencparse::other},
      {"=ypart begin=0 end=5", yencparse::range},
      {"=ypart begin=6 end=5", yencparse::range},
      {"=ypart begin=1 end=4611686018427387904", yencparse::range},
      {"=ypart begin=1 end=0x10", yencparse::malformed},
      {"=ypart begin=1 begin=1 end=2", yencparse::malformed},
  };
  for (const auto& c : cases) {
    ypartline p;
    ASSERT_EQ(parseypart(c.line, p), c.code) << c.line;
    if (c.code != yencparse::ok) continue;
    EXPECT_EQ(p.begin, c.begin) << c.line;
    EXPECT_EQ(p.end, c.end) << c.line;
  }
}

TEST(yenckeywords, parsesendlines) {
  using crc = std::optional<std::uint32_t>;
  const struct {
    const char* line;
    yencparse code;
    std::uint64_t size = 0;
    std::uint32_t part = 0;
    crc pcrc32{}, crc32{};
  } cases[] = {
      {"=yend size=123456", yencparse::ok, 123456},
      {"=yend size=123456 crc32=abcdef12", yencparse::ok, 123456, 0, {}, 0xABCDEF12u},
      {"=yend size=100000 part=1 pcrc32=abcdef12 ", yencparse::ok, 100000, 1, 0xABCDEF12u},
      {"=yend size=100000 part=10 pcrc32=12a45c78 crc32=abcdef12 ", yencparse::ok, 100000, 10,
       0x12A45C78u, 0xABCDEF12u},
      {"=yend crc32=0 pcrc32=DEADbeef size=0 part=2 total=3", yencparse::ok, 0, 2, 0xDEADBEEFu, 0u},
      {"=yend part=1 pcrc32=abcdef12", yencparse::missing},
      {"=yend", yencparse::missing},
      {"=yendsize=1", yencparse::other},
      {"=yend size=1 crc32=abcdefg1", yencparse::malformed},
      {"=yend size=1 crc32=", yencparse::malformed},
      {"=yend size=1 crc32=1 crc32=1", yencparse::malformed},
      {"=yend size=1 crc32=123456789", yencparse::range},
      {"=yend size=1 part=0", yencparse::range},
      {"=yend size=1 part=4 total=3", yencparse::range},
  };
  for (const auto& c : cases) {
    yendline e;
    ASSERT_EQ(parseyend(c.line, e), c.code) << c.line;
    if (c.code != yencparse::ok) continue;
    EXPECT_EQ(e.size, c.size) << c.line;
    EXPECT_EQ(e.part, c.part) << c.line;
    EXPECT_EQ(e.pcrc32, c.pcrc32) << c.line;
    EXPECT_EQ(e.crc32, c.crc32) << c.line;
  }
}

TEST(yenckeywords, formatsthelinestheencoderwrites) {
  ybeginline b;
  b.line = 128;
  b.size = 123456;
  b.name = "my file.dat";
  EXPECT_EQ(formatybegin(b), "=ybegin line=128 size=123456 name=my file.dat\n");
  b.part = 2;
  b.total = 5;
  EXPECT_EQ(formatybegin(b), "=ybegin part=2 total=5 line=128 size=123456 name=my file.dat\n");
  EXPECT_EQ(formatypart({100001, 200000}), "=ypart begin=100001 end=200000\n");
  yendline e;
  e.size = 123456;
  e.crc32 = 0x0BCDEF12u;
  EXPECT_EQ(formatyend(e), "=yend size=123456 crc32=0bcdef12\n");
  e.size = 100000;
  e.part = 2;
  e.pcrc32 = 0xA;
  EXPECT_EQ(formatyend(e), "=yend size=100000 part=2 pcrc32=0000000a crc32=0bcdef12\n");

  // And each reads back as written.
  ybeginline b2;
  const std::string begin = formatybegin(b);
  ASSERT_EQ(parseybegin(begin, b2), yencparse::ok);
  EXPECT_EQ(b2.part, 2u);
  EXPECT_EQ(b2.name, "my file.dat");
  yendline e2;
  ASSERT_EQ(parseyend(formatyend(e), e2), yencparse::ok);
  EXPECT_EQ(e2.pcrc32, e.pcrc32);
  EXPECT_EQ(e2.crc32, e.crc32);
}

}  // namespace
}  // namespace vorn::codec

namespace vorn::codec {
namespace {

// ---- The entry: the encoder and the decoder over slices -------------------------------------

// A yEnc entry made in slices of any size is the one made at once, and decodes to its bytes in
// slices of any size, a Ctrl-Z (the byte 0xF0) and a carriage return before each newline
// included, on every instruction set.
TEST(yencentry, encodesanddecodesinanyslices) {
  const bytes b = randombytes(20000, 9);
  const std::string_view data(reinterpret_cast<const char*>(b.data()), b.size());
  for (isa set : supportedisas()) {
    const std::string whole = encodefile(data, 0644, "f", method::yenc, set);
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
      encoder e(method::yenc, 0644, "f", set, data.size());
      std::string text;
      for (size_t at = 0; at < data.size(); at += chunk) e.feed(data.substr(at, chunk), text);
      e.finish(text);
      ASSERT_EQ(text, whole) << isaname(set) << " " << chunk;
      for (const bool crlf : {false, true}) {
        std::string in;
        for (char c : whole) in += crlf && c == '\n' ? std::string("\r\n") : std::string(1, c);
        decoder d(method::none, set);
        std::string out;
        status st = status::more;
        for (size_t at = 0; at < in.size() && st == status::more; at += chunk)
          st = d.feed(std::string_view(in).substr(at, chunk), out);
        if (st == status::more) st = d.finish(out);
        EXPECT_EQ(st, status::done) << isaname(set) << " " << chunk;
        EXPECT_EQ(out, data) << isaname(set) << " " << chunk;
        EXPECT_EQ(d.found(), method::yenc);
      }
    }
  }
}

}  // namespace
}  // namespace vorn::codec
