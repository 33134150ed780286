// The scan of an input as a stream of events: what it tells of entries, part lines, part
// bodies and gaps, and that any slicing of the input and any room in the output tell the same.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/parts.hpp"
#include "mimemail.hpp"
#include "support.hpp"
#include "vorn/codec.hpp"

namespace vorn::testing {
namespace {

using codec::method;
using event = codec::scan::event;

std::string hashof(const std::string& bytes) {
  return std::to_string(bytes.size()) + "/" + std::to_string(std::hash<std::string>{}(bytes));
}

// The events of a scan over `text`, one line each, the bytes of each entry given by their
// size and hash; fed in slices of the sizes in turn (none: one slice), into a room of `room`.
std::vector<std::string> events(const std::string& text, const codec::scanoptions& o,
                                const std::vector<size_t>& sizes = {}, size_t room = 1 << 16,
                                bool skipallparts = false) {
  codec::scan sc(o);
  std::vector<std::string> told;
  std::vector<char> buffer(room);
  std::string bytes;
  codec::inbuffer in{text.data(), 0, 0};
  size_t at = 0, turn = 0;
  for (;;) {
    if (in.pos == in.size && at < text.size()) {
      const size_t n =
          std::min(sizes.empty() ? text.size() : sizes[turn++ % sizes.size()], text.size() - at);
      in = {text.data() + at, n, 0};
      at += n;
    }
    codec::outbuffer out{buffer.data(), buffer.size(), 0};
    const event e = sc.next(in, out, at == text.size() && in.pos == in.size);
    bytes.append(buffer.data(), out.pos);
    std::ostringstream line;
    switch (e) {
      case event::more: continue;
      case event::begun:
        EXPECT_TRUE(bytes.empty()) << "bytes before begun";
        line << "begun " << sc.begin().name << " " << methodname(sc.found())
             << (sc.inpart() ? " in part" : "");
        break;
      case event::gap: line << "gap " << sc.lastgap().first << "-" << sc.lastgap().last; break;
      case event::part:
        line << "part line " << sc.partlineno();
        if (sc.partdamaged()) {
          line << " damaged";
        } else {
          line << " " << sc.part().index << "/" << sc.part().count << " " << sc.part().name;
        }
        if (skipallparts) sc.skippart();
        break;
      case event::ended:
        line << "ended " << static_cast<int>(sc.code()) << " line " << sc.line()
             << (sc.reached() ? " reached " : " ") << hashof(bytes);
        bytes.clear();
        break;
      case event::end: told.push_back("end"); return told;
    }
    told.push_back(line.str());
  }
}

std::vector<size_t> randomcuts(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> c(64);
  for (size_t& n : c) n = 1 + rng() % 300;
  return c;
}

codec::partline partof(std::uint64_t index, std::uint64_t count, std::uint64_t from,
                       std::uint64_t to, std::uint64_t total, method m, const std::string& name) {
  codec::partline p;
  p.index = index, p.count = count, p.from = from, p.to = to, p.total = total;
  p.m = m, p.name = name;
  return p;
}

// A file of `bytes` encoded whole, then cut in two parts after its first `cutlines` lines
// (the begin line included), each headed by its part line.
std::vector<std::string> twoparts(const std::string& bytes, method m, const std::string& name) {
  const std::string text = codec::encodefile(bytes, 0644, name, m);
  const bool b64 = m == method::base64;
  const size_t full = b64 ? codec::base64linebytes : codec::linebytes;
  const size_t length = b64 ? codec::base64linelength : codec::fulllinelength;
  const size_t begin = text.find('\n') + 1, lines = bytes.size() / full / 2;
  const size_t cut = begin + lines * length, split = lines * full;
  return {
      codec::formatpartline(partof(1, 2, 0, split, bytes.size(), m, name)) + text.substr(0, cut),
      codec::formatpartline(partof(2, 2, split, bytes.size(), bytes.size(), m, name)) +
          text.substr(cut)};
}

struct scancase {
  std::string name, text;
};

std::vector<scancase> cases() {
  std::vector<scancase> all;
  const std::string mail = "From: someone\nSubject: a file\n\n";
  for (method m : everymethod) {
    const std::string a = randombytes(3000, 1), b = randombytes(100, 2);
    const std::string fa = codec::encodefile(a, 0644, "a.bin", m);
    const std::string fb = codec::encodefile(b, 0600, "b.bin", m);
    const auto parts = twoparts(a, m, "p.bin");
    std::string damaged = fa;
    damaged[fa.size() / 2] = m == method::base64 ? '*' : '\x7F';
    const std::string n = methodname(m) + " ";
    all.push_back({n + "entries", "text\n" + fa + "between\n" + fb + damaged + fb});
    all.push_back({n + "parts in order", mail + parts[0] + "-- \nsig\n" + mail + parts[1]});
    all.push_back({n + "parts shuffled, one twice, a file between",
                   parts[1] + mail + fb + parts[0] + parts[1]});
    all.push_back({n + "a part missing", fb + parts[1]});
    all.push_back({n + "a part line damaged",
                   "~vorn part 3 of 2, bytes 0 to 1 of 1, uu: x\n" + fb + parts[0] + parts[1]});
    all.push_back({n + "a ctrl-z inside a part", parts[0] + "junk\x1A more\n" + parts[1] + fb});
  }
  // A posting in two pieces with a header between, read as one body with a gap.
  const std::string c = randombytes(45 * 40, 3);
  const std::string fc = codec::encodefile(c, 0644, "c.bin", method::normaluu);
  const size_t half = fc.find('\n') + 1 + 20 * codec::fulllinelength;
  all.push_back({"gap", fc.substr(0, half) + "\nSubject: part 2\n\n" + fc.substr(half)});
  all.push_back(
      {"mime",
       mail::message("multipart/mixed; boundary=F",
                     mail::multipart("F", {mail::attachment("a/b", "; name=m", randombytes(500, 4)),
                                           mail::textpart("words\n")}))});
  // A posting's piece whose body (its method still being found) fails on a line one
  // character too long, with an entry after it in the piece's text and a Ctrl-Z ending that.
  {
    const std::string z =
        codec::encodefile(randombytes(45 * 20, 5), 0644, "z.bin", method::normaluu);
    const std::string e = codec::encodefile(randombytes(100, 6), 0644, "e.bin", method::normaluu);
    const size_t begin = z.find('\n') + 1, line = codec::fulllinelength;
    all.push_back({"an entry after a failed piece's body, before a ctrl-z",
                   "--- cut here: part 1/2 ---\n" + z.substr(0, begin + line - 2) + "\n" +
                       z.substr(begin + line, 2 * line) + z.substr(begin + 3 * line, line - 1) +
                       "x\n" + z.substr(begin + 4 * line, 8 * line) + e + "\x1Ajunk\n" +
                       "--- cut here: part 2/2 ---\n" + z.substr(begin + 12 * line)});
  }
  // A posting's piece in quoted-printable whose body fails, with text after it that is read
  // decoded (an "=" escape, a last line without its newline).
  all.push_back({"a piece's body failing in quoted-printable text",
                 "Subject: p 1/2\n\nContent-Transfer-Encoding: quoted-printable\n\nbegin 644 p\n"
                 ",B8I! :8N=3D3Z<.%\"A\nMC5t\n\nContent-Type: a/b\nContent-Transfer-Encoding: "
                 "base64\n\nFr=3Dom\n&\""});
  all.push_back({"nothing", "no encoded file\nat all\n"});
  all.push_back({"empty", ""});
  return all;
}

// Every option set the runs use, and one without part lines.
std::vector<std::pair<std::string, codec::scanoptions>> optionsets() {
  codec::scanoptions every, first, analysis, forced;
  first.tailentries = false;
  analysis.analyzeonly = true;
  analysis.parts = false;
  forced.m = method::normaluu;
  return {{"every", every}, {"first", first}, {"analysis", analysis}, {"forced", forced}};
}

TEST(scan, anyslicingandanyroomtellthesameevents) {
  for (const auto& [oname, o] : optionsets()) {
    for (const scancase& c : cases()) {
      const auto whole = events(c.text, o);
      for (const auto& sizes : {std::vector<size_t>{1}, std::vector<size_t>{7},
                                std::vector<size_t>{62, 1, 77}, randomcuts(1), randomcuts(2)})
        ASSERT_EQ(events(c.text, o, sizes), whole) << c.name << ", " << oname << ", " << sizes[0];
      ASSERT_EQ(events(c.text, o, randomcuts(3), codec::decoder::minroom), whole)
          << c.name << ", " << oname << ", least room";
    }
  }
}

TEST(scan, tellsthepartsandwhatstandsaroundthem) {
  const std::string a = randombytes(3000, 1), b = randombytes(100, 2);
  const std::string fb = codec::encodefile(b, 0600, "b.bin", method::xx);
  const auto parts = twoparts(a, method::xx, "p.bin");
  const std::string text = "intro\n" + parts[1] + fb + parts[0];
  const std::uint64_t second =
      2 + static_cast<std::uint64_t>(std::count(parts[1].begin(), parts[1].end(), '\n'));
  const std::uint64_t third =
      second - 1 + static_cast<std::uint64_t>(std::count(fb.begin(), fb.end(), '\n'));
  const std::uint64_t last = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const size_t split = a.size() / 45 / 2 * 45;
  const std::vector<std::string> want = {
      "part line 2 2/2 p.bin", "begun  xx in part",
      // The second part's body is whole up to its end line.
      "ended 0 line " + std::to_string(second - 1) + " reached " + hashof(a.substr(split)),
      "begun b.bin xx", "ended 0 line " + std::to_string(third) + " reached " + hashof(b),
      "part line " + std::to_string(third + 1) + " 1/2 p.bin", "begun p.bin xx in part",
      // The first part's body goes on past its text: it breaks off where the text ends.
      "ended 3 line " + std::to_string(last) + " reached " + hashof(a.substr(0, split)),
      // Then the input is over, with no begin line after that.
      "ended 2 line " + std::to_string(last) + " " + hashof(""), "end"};
  EXPECT_EQ(events(text, {}), want);

  // A run that wants one file only reads past the files between parts; one that skips a part
  // reads its text as any.
  codec::scanoptions first;
  first.tailentries = false;
  const auto firstonly = events(text, first);
  EXPECT_EQ(std::count_if(firstonly.begin(), firstonly.end(),
                          [](const std::string& l) { return l.starts_with("begun b.bin"); }),
            0);
  const auto skipped = events(text, {}, {}, 1 << 16, true);
  EXPECT_EQ(std::count_if(skipped.begin(), skipped.end(),
                          [](const std::string& l) { return l.find("in part") != l.npos; }),
            0);
  EXPECT_EQ(std::count_if(skipped.begin(), skipped.end(),
                          [](const std::string& l) { return l.starts_with("begun b.bin"); }),
            1);
}

TEST(scan, partlinesaretextwhenpartsareoff) {
  codec::scanoptions o;
  o.parts = false;
  const auto parts = twoparts(randombytes(3000, 1), method::normaluu, "p.bin");
  const auto told = events(parts[0] + parts[1], o);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], "begun p.bin normaluu");
  for (const std::string& l : told) EXPECT_FALSE(l.starts_with("part")) << l;
}

}  // namespace
}  // namespace vorn::testing
