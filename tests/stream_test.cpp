// The entry decoder and encoder over slices: however the text or the bytes arrive, and however
// little room the output has, the result is that of one call over all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mimemail.hpp"
#include "support.hpp"
#include "vorn/codec.hpp"

namespace vorn::testing {
namespace {

using codec::method;
using codec::status;

// How one entry came out.
struct entry {
  status code;
  std::string bytes, name;
  method found;
  std::uint64_t line, bodylines;
  bool operator==(const entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const entry& e) {
  return os << "status " << static_cast<int>(e.code) << ", " << e.bytes.size() << " bytes, name '"
            << e.name << "', method " << methodname(e.found) << ", line " << e.line << ", "
            << e.bodylines << " body lines";
}

// Slice sizes taken in turn; an empty list gives the whole text in one slice.
using cuts = std::vector<size_t>;

// Every entry of `text` as the tool's -dc reads it: after each whole entry the next one, from
// the text that followed it; the first that is not whole ends the list.
// Keeps the entry that ended with st and goes on to the next; true when the next may follow.
bool keep(codec::decoder& d, status st, std::string& bytes, std::vector<entry>& entries) {
  entries.push_back({st, bytes, d.begin().name, d.found(), d.line(), d.bodylines()});
  bytes.clear();
  d.next();
  return st == status::done;
}

std::vector<entry> decodeall(const std::string& text, method m, codec::isa set, const cuts& sizes) {
  codec::decoder d(m, set);
  std::vector<entry> entries;
  std::string bytes;
  const auto keep = [&](status st) { return testing::keep(d, st, bytes, entries); };
  size_t at = 0;
  for (size_t turn = 0; at < text.size(); ++turn) {
    const size_t n = sizes.empty() ? text.size() : sizes[turn % sizes.size()];
    const status st = d.feed(std::string_view(text).substr(at, n), bytes);
    at += d.used();
    if (st != status::more && !keep(st)) return entries;
  }
  while (keep(d.finish(bytes))) {
  }
  return entries;
}

// The same through the span calls, into an output buffer of only `room` bytes.
std::vector<entry> decodeallspans(const std::string& text, method m, codec::isa set,
                                  const cuts& sizes, size_t room) {
  codec::decoder d(m, set);
  std::vector<entry> entries;
  std::string bytes;
  std::vector<char> buffer(room);
  codec::outbuffer out{buffer.data(), buffer.size(), 0};
  const auto drain = [&] {
    bytes.append(buffer.data(), out.pos);
    out.pos = 0;
  };
  const auto keep = [&](status st) { return testing::keep(d, st, bytes, entries); };
  size_t at = 0;
  for (size_t turn = 0; at < text.size(); ++turn) {
    codec::inbuffer in{text.data() + at, std::min(sizes[turn % sizes.size()], text.size() - at), 0};
    for (;;) {
      const status st = d.decode(in, out);
      drain();
      if (st == status::more && in.pos < in.size) continue;  // the output was full
      if (st == status::more) break;
      if (!keep(st)) return entries;
    }
    at += in.pos;
  }
  for (;;) {
    const status st = d.finish(out);
    drain();
    if (st != status::more && !keep(st)) break;
  }
  return entries;
}

cuts randomcuts(unsigned seed) {
  std::mt19937 rng(seed);
  cuts c(64);
  for (size_t& n : c) n = 1 + rng() % 300;
  return c;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct streamcase {
  std::string name, text;
};

// Whole files of method m with what real input holds around and inside them.
std::vector<streamcase> casesfor(method m) {
  const std::string a = randombytes(3000, 1), b = randombytes(100, 2), c = randombytes(45 * 57, 3);
  const std::string fa = codec::encodefile(a, 0644, "a.bin", m);
  const std::string fb = codec::encodefile(b, 0600, "b.bin", m);
  const std::string fc = codec::encodefile(c, 0640, "c.bin", m);
  const std::string preamble = "From: someone\nSubject: begin here\n\nbegin with words\n";
  std::string damaged = fa;
  damaged[fa.size() / 2] = m == method::base64 ? '*' : '\x7F';
  std::string ctrlz = fa, ctrlzearly = fa;
  ctrlz.insert(fa.size() / 3, "\x1A" + fb);
  // Inside the first body line, before its method can be told.
  ctrlzearly.insert(fa.find('\n') + 10, "\x1A" + fb);
  return {
      {"plain", fa},
      {"preamble", preamble + fa + "-- \nsignature\n"},
      {"crlf", crlf(preamble + fa)},
      {"ctrlzinbody", ctrlz},
      {"ctrlzearlyinbody", ctrlzearly},
      {"ctrlzafterend", fa + "\x1A" + fb},
      {"severalentries", fa + "between\n" + fb + crlf(fc) + "after\n"},
      {"noendofline", fb.substr(0, fb.size() - 1)},
      {"truncated", preamble + fa.substr(0, fa.size() * 2 / 3)},
      {"damaged", damaged + fb},
      {"nobegin", "no encoded file\nat all\n"},
      {"empty", ""},
  };
}

class slices : public ::testing::TestWithParam<codec::isa> {
 protected:
  void SetUp() override {
    if (!codec::supports(GetParam())) GTEST_SKIP() << "this processor lacks the instruction set";
  }
};

// Mail with base64 parts: every way a part's body can end, and the lines that look like its
// ends.
std::vector<streamcase> mimecases() {
  const std::string a = randombytes(3000, 1), b = randombytes(100, 2), c = randombytes(57 * 40, 3);
  const std::string nested = mail::message(
      "multipart/alternative; boundary=\"alt\"",
      mail::multipart(
          "alt", {mail::textpart("text\n--alt-not\nFrom here\n"),
                  mail::part("Content-Type: multipart/mixed; boundary=mix\n",
                             mail::multipart("mix", {mail::attachment("a/b", "; name=a", a, 72),
                                                     mail::attachment("a/b", "; name=b", b)})),
                  mail::attachment("a/b", "; name=c", c) + "\n\n"}));
  const std::string single =
      "Content-Type: a/b; name=\"=?UTF-8?Q?caf=C3=A9?=\"\nContent-Transfer-Encoding: base64\n\n" +
      mail::base64(c, 76);
  std::string bad = nested;
  bad[bad.find("name=b") - 200] = '*';
  const std::string uu = codec::encodefile(b, 0644, "u.bin", method::normaluu);
  return {
      {"nested", nested},
      {"nested crlf", mail::crlf(nested)},
      {"single", single},
      {"single, then a message", single + "From x\n" + single},
      // Text mode decides what is empty: a carriage return alone does not make a line so.
      {"carriage returns before lines", single + "\r\n\rQQ\n\r\n\rFrom: next\n\n" + single},
      {"cut before the boundary", nested.substr(0, nested.find("--mix--"))},
      {"cut after a line of F",
       mail::message("multipart/mixed; boundary=F",
                     mail::multipart("F", {mail::attachment("a/b", "", "\x14\xD7m")}, false)) +
           "--F"},
      {"bad character", bad},
      {"x-uuencode", mail::message("multipart/mixed; boundary=u",
                                   mail::multipart("u", {mail::part("Content-Transfer-Encoding: "
                                                                    "x-uuencode\n",
                                                                    uu),
                                                         mail::attachment("a/b", "", b)}))},
  };
}

// Every slicing of `text` gives the entries of one call over all of it.
void checkslicing(const std::string& text, method asked, codec::isa set, const std::string& what) {
  const cuts fixed[] = {{1}, {2}, {3}, {7}, {61}, {62}, {4096}, {1, 61, 2, 62, 3, 4096}};
  const auto whole = decodeall(text, asked, set, {});
  ASSERT_FALSE(whole.empty());
  for (const cuts& sizes : fixed)
    ASSERT_EQ(decodeall(text, asked, set, sizes), whole) << what << " by " << sizes[0];
  for (unsigned seed = 1; seed <= 3; ++seed)
    ASSERT_EQ(decodeall(text, asked, set, randomcuts(seed)), whole) << what << " " << seed;
  for (size_t room : {codec::decoder::minroom, size_t{1000}})
    ASSERT_EQ(decodeallspans(text, asked, set, randomcuts(7), room), whole)
        << what << " room " << room;
}

TEST_P(slices, decodeanyslicingasonecall) {
  const codec::isa set = GetParam();
  for (method m : everymethod)
    for (const auto& c : casesfor(m))
      for (method asked : {m, method::none})
        checkslicing(c.text, asked, set,
                     methodname(m) + " " + c.name + " asked " + methodname(asked));
}

TEST_P(slices, mailanyslicingasonecall) {
  const codec::isa set = GetParam();
  for (const auto& c : mimecases())
    for (method asked : {method::base64, method::none})
      checkslicing(c.text, asked, set, c.name + " asked " + methodname(asked));
}

TEST_P(slices, decodesthefilesofaninputinturn) {
  // What the slicing is checked against: the entries themselves.
  const codec::isa set = GetParam();
  for (method m : everymethod) {
    const std::string a = randombytes(3000, 1), b = randombytes(100, 2);
    const std::string text = "text\n" + codec::encodefile(a, 0644, "a.bin", m) + "between\n" +
                             crlf(codec::encodefile(b, 0600, "b.bin", m));
    const auto entries = decodeall(text, method::none, set, {});
    ASSERT_EQ(entries.size(), 3u) << methodname(m);
    EXPECT_EQ(entries[0].code, status::done);
    EXPECT_TRUE(entries[0].bytes == a);
    EXPECT_EQ(entries[0].name, "a.bin");
    EXPECT_EQ(entries[1].code, status::done);
    EXPECT_TRUE(entries[1].bytes == b);
    EXPECT_EQ(entries[1].name, "b.bin");
    EXPECT_EQ(entries[2].code, status::nobegin);
    // Lines over the whole input: the first entry's end line, then the second's.
    const std::uint64_t linesa = static_cast<std::uint64_t>(std::count(
        text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find("between")), '\n'));
    EXPECT_EQ(entries[0].line, linesa) << methodname(m);
    EXPECT_EQ(entries[1].line, std::count(text.begin(), text.end(), '\n')) << methodname(m);
  }
}

TEST_P(slices, encodeanyslicingasonecall) {
  const codec::isa set = GetParam();
  for (method m : everymethod) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{44}, size_t{45}, size_t{57}, size_t{58},
                     size_t{5000}, size_t{200000}}) {
      const std::string bytes = randombytes(n, static_cast<unsigned>(n));
      const std::string whole = codec::encodefile(bytes, 0644, "x.bin", m, set);
      ASSERT_EQ(whole.size(),
                codec::encoder::encodedsize(m, n, codec::formatbeginline(0644, "x.bin", m).size()));
      for (size_t slice :
           {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{61}, size_t{62}, size_t{4096}}) {
        codec::encoder e(m, 0644, "x.bin", set);
        std::string text;
        for (size_t at = 0; at < n; at += slice)
          e.feed(std::string_view(bytes).substr(at, slice), text);
        e.finish(text);
        ASSERT_TRUE(text == whole) << methodname(m) << " " << n << " by " << slice;
      }
      // Through an output buffer of the least room.
      for (size_t capacity : {codec::encoder::minroom, size_t{1000}})
        ASSERT_TRUE(encodebody(bytes, m, capacity, set, 7) == codec::encodebody(bytes, m, set))
            << methodname(m) << " " << n << " room " << capacity;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(isas, slices,
                         ::testing::Values(codec::isa::scalar, codec::isa::ssse3, codec::isa::avx2),
                         [](const auto& p) { return std::string(codec::isaname(p.param)); });

// DOS text mode and long lines, where the decoder meets them before any body.
TEST(textmode, carriagereturnsanywhereandthefirstctrlzendstheinput) {
  const std::string file = codec::encodefile("abc", 0644, "x", method::normaluu);
  const struct {
    std::string name, text;
    status code;
  } cases[] = {
      {"crlf", crlf(file), status::done},
      {"inside words", "be\rgin 6\r44 x\r\n#86)C\r\n\r \n\re\rnd\r", status::noendline},
      {"inside words, newline", "be\rgin 6\r44 x\r\n#86)C\r\n\r \n\re\rnd\r\n", status::done},
      {"only carriage returns", "\r\r\r", status::nobegin},
      {"ctrlz before", "\x1A" + file, status::nobegin},
      {"ctrlz in the begin line", "beg\x1Ain 644 x\n#86)C\n \nend\n", status::nobegin},
      {"ctrlz in the end line", file.substr(0, file.size() - 3) + "\x1A" + "d\n",
       status::noendline},
  };
  for (const auto& c : cases) {
    for (size_t slice : {size_t{1}, size_t{2}, SIZE_MAX}) {
      codec::decoder d;
      std::string bytes;
      status st = status::more;
      for (size_t at = 0; at < c.text.size() && st == status::more; at += slice)
        st = d.feed(std::string_view(c.text).substr(at, slice), bytes);
      if (st == status::more) st = d.finish(bytes);
      EXPECT_EQ(st, c.code) << c.name << " by " << slice;
      if (st == status::done) {
        EXPECT_EQ(bytes, "abc") << c.name;
      }
    }
  }
}

TEST(textmode, longlinesarekeptinpartandmeasuredwhole) {
  const std::string file = codec::encodefile("abc", 0644, "x", method::normaluu);
  const std::string huge(200000, 'y');
  // A long line before the file, and a begin line whose name runs past what is kept.
  codec::beginline begin;
  std::string bytes;
  EXPECT_EQ(codec::decodefile(huge + "\n" + file, method::none, bytes, begin).code, status::done);
  EXPECT_FALSE(begin.truncated);
  bytes.clear();
  const codec::result r =
      codec::decodefile("begin 644 " + huge + "\n#86)C\n \nend\n", method::none, bytes, begin);
  EXPECT_EQ(r.code, status::done);
  EXPECT_TRUE(begin.truncated);
  EXPECT_EQ(begin.name.substr(0, 10), huge.substr(0, 10));
  EXPECT_LT(begin.name.size(), huge.size());
  EXPECT_EQ(bytes, "abc");
}

}  // namespace
}  // namespace vorn::testing
