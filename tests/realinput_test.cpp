// Encoded files as they arrive from mail and old archives: what their senders' tools, their
// mail systems and their readers did to them. None may end whole with wrong bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"
#include "vorn/codec.hpp"

namespace vorn::testing {
namespace {

using codec::method;
using codec::status;

// What one decoding run leaves behind: the status it stopped with, the bytes put out up to then,
// the begin line the decoder settled on, and the interruptions it bridged. The bytes are filled in
// even when the status is a failure, so a test has to look at both.
struct outcome {
  status code;
  std::string bytes;
  codec::beginline begin;
  std::vector<codec::gap> gaps;
};

// The first entry of text, its text fed in slices of 7 so that nothing depends on one call.
outcome decodefirst(const std::string& text, method m) {
  // With method::none the decoder has to find the method from the body; the tests below use that
  // beside a forced method.
  codec::decoder d(m);
  outcome o;
  // Starts as more so that the loop condition lets the first slice in; an empty text skips the
  // loop and goes straight to finish.
  o.code = status::more;
  for (size_t at = 0; at < text.size() && o.code == status::more; at += 7)
    o.code = d.feed(std::string_view(text).substr(at, 7), o.bytes);
  // Still more after the last slice means the input ran out before the decoder reached a verdict,
  // and finish turns that into a final status. After any other status feeding has already stopped,
  // so text behind the first entry has no say.
  if (o.code == status::more) o.code = d.finish(o.bytes);
  o.begin = d.begin();
  o.gaps = d.takegaps();
  return o;
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  // Expects text whose last line ends in a newline too: nl + 1 is then the start of the next line,
  // or the size of the text, which ends the loop.
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The reverse of splitlines. An empty string in the list comes out as an empty line, which is how
// the tests below insert one.
std::string joinlines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// A whole file of method m, and its lines.
std::string fileof(const std::string& bytes, method m) {
  return codec::encodefile(bytes, 0644, "x.bin", m);
}

TEST(realinput, abareendendsthebodyofeverylength) {
  for (method m : allmethods) {
    // With 45 bytes to a full UU or XX line, 1 to 200 runs from a lone short line to four full
    // lines and 20 bytes, and passes the exact multiples 45, 90, 135 and 180, where no short line
    // comes before the end line.
    for (size_t n = 1; n <= 200; ++n) {
      const std::string bytes = randombytes(n, static_cast<unsigned>(n));
      std::vector<std::string> lines = splitlines(fileof(bytes, m));
      lines.erase(lines.end() - 2);  // the zero-count line
      for (method asked : {m, method::none}) {
        const outcome o = decodefirst(joinlines(lines), asked);
        ASSERT_EQ(o.code, status::done) << methodname(m) << " " << n;
        ASSERT_TRUE(o.bytes == bytes) << methodname(m) << " " << n;
      }
    }
  }
}

TEST(realinput, onetrailingcharacteroneveryline) {
  // Sequence letters, and checksum characters of any kind, after every body line.
  for (method m : allmethods) {
    const std::string bytes = randombytes(3000, 4);
    std::vector<std::string> lines = splitlines(fileof(bytes, m));
    for (size_t i = 1; i + 1 < lines.size(); ++i)
      lines[i] += i % 3 == 0 ? static_cast<char>('a' + i % 26) : i % 3 == 1 ? '~' : '!';
    for (method asked : {m, method::none}) {
      const outcome o = decodefirst(joinlines(lines), asked);
      EXPECT_EQ(o.code, status::done) << methodname(m) << " asked " << methodname(asked);
      EXPECT_TRUE(o.bytes == bytes) << methodname(m);
    }
    // detectbody takes the text without its begin line, and for a quote UU body too the expected
    // answer is normaluu.
    EXPECT_EQ(codec::detectbody(joinlines({lines.begin() + 1, lines.end()})),
              m == method::xx ? method::xx : method::normaluu);
  }
}

TEST(realinput, proseshapedasabeginlineisskipped) {
  const std::string bytes = randombytes(500, 5);
  const char* prose[] = {
      "begin 644 is what the first line looks like\nand then the data.\n",
      "begin 644 notes.txt\n\nSee the file below.\n",
      "begin 600 x\nbegin 644 y\n",
      "begin-base64 644 z\nis how the other form starts!\n",
  };
  for (method m : everymethod) {
    for (const char* p : prose) {
      const outcome o = decodefirst(std::string("Hello,\n") + p + fileof(bytes, m), method::none);
      EXPECT_EQ(o.code, status::done) << methodname(m) << " " << p;
      // The prose holds names of its own, such as notes.txt and y, so the name shows which begin
      // line the decoder settled on.
      EXPECT_EQ(o.begin.name, "x.bin") << p;
      EXPECT_TRUE(o.bytes == bytes) << p;
    }
  }
  // A begin line that nothing follows still stands: its body is missing.
  EXPECT_EQ(decodefirst("begin 644 x\n", method::none).code, status::nomethod);
  // With the method given there is none left to find, so the same input counts as a body that
  // broke off.
  EXPECT_EQ(decodefirst("begin 644 x\n", method::normaluu).code, status::truncated);
}

TEST(realinput, anemptylineineverypositionofashortbody) {
  for (method m : allmethods) {
    const std::string bytes = randombytes(200, 6);  // four full lines and a short one
    const std::vector<std::string> lines = splitlines(fileof(bytes, m));
    // The positions below rest on this layout: 0 is the begin line, 1 to 4 are full lines, 5 is
    // the short line of 20 bytes, 6 the zero-count line and 7 the end line.
    ASSERT_EQ(lines.size(), 8u);
    for (size_t at = 1; at < lines.size(); ++at) {
      std::vector<std::string> withempty = lines;
      withempty.insert(withempty.begin() + static_cast<std::ptrdiff_t>(at), "");
      for (method asked : {m, method::none}) {
        const outcome o = decodefirst(joinlines(withempty), asked);
        const std::string where = methodname(m) + " before line " + std::to_string(at);
        // Between full lines, a gap; before the zero-count line, skipped; after it, where
        // the end line must follow, the end line is missing; right after the begin line,
        // the begin line is no longer one; before the short line, the body broke off. Never
        // a silent end.
        if (at >= 2 && at <= 4) {
          EXPECT_EQ(o.code, status::done) << where;
          EXPECT_EQ(o.gaps.size(), 1u) << where;
        } else if (at == 7) {
          EXPECT_EQ(o.code, status::noendline) << where;
        } else if (at == 6) {
          EXPECT_EQ(o.code, status::done) << where;
          EXPECT_TRUE(o.gaps.empty()) << where;
        } else if (at == 1) {
          EXPECT_EQ(o.code, status::nobegin) << where;
        } else {
          EXPECT_EQ(o.code, status::truncated) << where;
        }
        // Checked apart from the position, so that an outcome of done cannot hide lost or added
        // bytes.
        if (o.code == status::done) {
          EXPECT_TRUE(o.bytes == bytes) << where;
        }
      }
    }
  }
}

TEST(realinput, splitpostingsjoinedinoneinput) {
  const std::vector<std::string> between[] = {
      {"", "From: poster@example.org", "Subject: photo.jpg (2/5)", "", "--- cut here ---"},
      {"-- ", "poster", "", "Subject: Re: photo.jpg part 3 of 5", "", "BEGIN --- CUT HERE"},
      {"SHAR_EOF", "echo shar: extracting part 4", "sed 's/^X//' << 'SHAR_EOF' > part4"},
      {"", "", ""},
  };
  for (method m : allmethods) {
    const std::string bytes = randombytes(45 * 200 + 17, 7);
    const std::vector<std::string> lines = splitlines(fileof(bytes, m));
    for (size_t parts = 2; parts <= 5; ++parts) {
      // Cut after full lines, as posting tools do, with mail between the parts.
      std::vector<std::string> posting;
      const size_t per = (lines.size() - 3) / parts;
      for (size_t i = 0; i < lines.size(); ++i) {
        posting.push_back(lines[i]);
        const size_t part = i / per;
        if (i % per == 0 && i > 0 && part < parts)
          posting.insert(posting.end(), between[part - 1].begin(), between[part - 1].end());
      }
      for (method asked : {m, method::none}) {
        const outcome o = decodefirst("Subject: photo.jpg (1/5)\n\n" + joinlines(posting), asked);
        EXPECT_EQ(o.code, status::done) << methodname(m) << " in " << parts;
        EXPECT_TRUE(o.bytes == bytes) << methodname(m) << " in " << parts;
        // One gap for each interruption, however many lines of mail it holds.
        EXPECT_EQ(o.gaps.size(), parts - 1) << methodname(m) << " in " << parts;
      }
    }
  }
}

TEST(realinput, agapendsthebodywhenthefileneverresumes) {
  const std::string bytes = randombytes(45 * 10, 8);
  for (method m : allmethods) {
    const std::vector<std::string> lines = splitlines(fileof(bytes, m));
    // The begin line and four of the ten full lines.
    const std::vector<std::string> head(lines.begin(), lines.begin() + 5);
    std::vector<std::string> cut = head;
    cut.insert(cut.end(), {"", "-- ", "sig"});
    EXPECT_EQ(decodefirst(joinlines(cut), m).code, status::truncated) << methodname(m);
    // The next file's begin line after the gap: this one broke off.
    std::vector<std::string> next = cut;
    const std::vector<std::string> other = splitlines(fileof(bytes, m));
    next.insert(next.end(), other.begin(), other.end());
    EXPECT_EQ(decodefirst(joinlines(next), m).code, status::truncated) << methodname(m);
    // A damaged full line is never a gap.
    std::vector<std::string> damaged = lines;
    // Puts a control character, which no UU or XX alphabet has, into the third body line and keeps
    // the line's length.
    damaged[3][30] = '\x01';
    EXPECT_NE(decodefirst(joinlines(damaged), m).code, status::done) << methodname(m);
  }
}

TEST(realinput, abase64bodycutateverylinenevercomesoutwhole) {
  const std::string bytes = randombytes(57 * 6 + 10, 9);
  const std::vector<std::string> lines = splitlines(fileof(bytes, method::base64));
  // keep counts the lines kept after the begin line. Its largest value leaves out just the file's
  // last line, so a body with all its data still counts as cut while the closing line is missing.
  for (size_t keep = 1; keep + 1 < lines.size(); ++keep) {
    const std::vector<std::string> cut(lines.begin(),
                                       lines.begin() + static_cast<std::ptrdiff_t>(keep) + 1);
    for (method asked : {method::base64, method::none})
      EXPECT_EQ(decodefirst(joinlines(cut), asked).code, status::truncated) << keep;
  }
}

TEST(realinput, thewrongmethodnevergivesawholefile) {
  for (method made : everymethod) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const std::string bytes = randombytes(45 * 4 + seed, seed);
      const std::string file = fileof(bytes, made);
      for (method forced : everymethod) {
        // The two UU forms differ in the character that stands for zero, a space or a backquote,
        // and this pair is left out of the check.
        const bool alike = (made == method::normaluu || made == method::quoteuu) &&
                           (forced == method::normaluu || forced == method::quoteuu);
        if (made == forced || alike) continue;
        const outcome o = decodefirst(file, forced);
        EXPECT_NE(o.code, status::done) << methodname(made) << " as " << methodname(forced);
      }
    }
  }
}

TEST(realinput, strippedbodiesofconstantdataarefoundasuu) {
  // Mail strips trailing spaces, and every line of such a body looks alike.
  for (int value : {0x00, 0x20, 0x41, 0x80, 0xFF}) {
    // Whole multiples of 45 bytes, so there is no short line whose different length could help the
    // detection.
    for (size_t lines : {1u, 2u, 10u, 1023u, 1024u, 1025u, 3000u}) {
      const std::string bytes(45 * lines, static_cast<char>(value));
      // Value 0x00 encodes to 'M' and 60 spaces, so stripping leaves a bare "M"; 0x80 gives groups
      // of "@(" followed by a double quote and a space, and loses one character a line. The
      // zero-count line becomes empty.
      std::vector<std::string> text = splitlines(fileof(bytes, method::normaluu));
      for (auto& l : text)
        while (!l.empty() && l.back() == ' ') l.pop_back();
      const std::string file = joinlines(text);
      const std::string body = file.substr(file.find('\n') + 1);
      EXPECT_EQ(codec::detectbody(body), method::normaluu) << value << " " << lines;
      const outcome o = decodefirst(file, method::none);
      EXPECT_EQ(o.code, status::done) << value << " " << lines;
      EXPECT_TRUE(o.bytes == bytes) << value << " " << lines;
    }
  }
}

TEST(realinput, abeginlinewithoutanameisone) {
  for (const char* begin : {"begin 644\n", "begin 600 \n"}) {
    // '#' is the count 3, and "86)C" stands for the values 24, 22, 9 and 35, whose 24 bits are
    // "abc".
    const outcome o = decodefirst(std::string(begin) + "#86)C\n \nend\n", method::none);
    EXPECT_EQ(o.code, status::done) << begin;
    EXPECT_EQ(o.bytes, "abc");
    EXPECT_EQ(o.begin.name, "");
  }
}

TEST(realinput, quotedattachmentsdecode) {
  const std::string bytes = randombytes(700, 10);
  for (method m : everymethod) {
    for (const char* quote : {"> ", ">", "> > ", "| ", ">> "}) {
      std::string quoted = "Someone wrote:\n";
      // The prefix goes on the begin and end lines as well. '>' is itself a UU character, the
      // count 30 at the start of a line, so it cannot be told from data by its value alone.
      for (const auto& l : splitlines(fileof(bytes, m))) quoted += quote + l + "\n";
      quoted += "> \nThanks!\n";
      const outcome o = decodefirst(quoted, method::none);
      EXPECT_EQ(o.code, status::done) << methodname(m) << " '" << quote << "'";
      EXPECT_TRUE(o.bytes == bytes) << methodname(m) << " '" << quote << "'";
    }
  }
}

// One damage of a kind mail, editors and people do, to the lines of a whole file; `at` is the
// index of a body line (the first line is the begin line or a header).
struct damage {
  const char* name;
  void (*apply)(std::vector<std::string>& lines, size_t at);
};

void fold(std::vector<std::string>& lines, size_t width) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    for (size_t at = 0; at == 0 || at < l.size(); at += width) out.push_back(l.substr(at, width));
  lines = out;
}

// clang-format off
const damage damages[] = {
    {"characterlost", [](auto& l, size_t at) { l[at].erase(l[at].size() / 2, 1); }},
    {"characteradded", [](auto& l, size_t at) { const size_t h = l[at].size() / 2; l[at] = l[at].substr(0, h) + "A" + l[at].substr(h); }},
    {"countchanged", [](auto& l, size_t at) { l[at][0] = static_cast<char>(l[at][0] - 1); }},
    {"taillost", [](auto& l, size_t at) { l[at] = l[at].substr(0, std::max<size_t>(l[at].size(), 4) - 3); }},
    {"cutintwo", [](auto& l, size_t at) { const std::string whole = l[at]; l[at] = whole.substr(0, whole.size() / 2); l.insert(l.begin() + static_cast<long>(at) + 1, whole.substr(whole.size() / 2)); }},
    {"joined", [](auto& l, size_t at) { l[at] += l[at + 1]; l.erase(l.begin() + static_cast<long>(at) + 1); }},
    {"quoted", [](auto& l, size_t at) { l[at] = "> " + l[at]; }},
    {"dotted", [](auto& l, size_t at) { l[at] = "." + l[at]; }},
    {"cutoff", [](auto& l, size_t at) { l.resize(at); }},
    {"emptylineinserted", [](auto& l, size_t at) { l.insert(l.begin() + static_cast<long>(at), ""); }},
    {"proseinserted", [](auto& l, size_t at) { l.insert(l.begin() + static_cast<long>(at), "sent from my phone"); }},
    {"foldedat60", [](auto& l, size_t) { fold(l, 60); }},
    {"foldedat72", [](auto& l, size_t) { fold(l, 72); }},
    {"softbreaksleft", [](auto& l, size_t at) { if (l[at].size() > 40) { const std::string t = l[at].substr(40); l[at] = l[at].substr(0, 40) + "="; l.insert(l.begin() + static_cast<long>(at) + 1, t); } }},
    {"blanksstripped", [](auto& l, size_t) { for (auto& x : l) while (!x.empty() && x.back() == ' ') x.pop_back(); }},
    {"blankadded", [](auto& l, size_t at) { l[at] += " "; }},
    {"crlf", [](auto& l, size_t) { for (auto& x : l) x += "\r"; }},
    {"endlinelost", [](auto& l, size_t) { l.pop_back(); }},
    {"lastlineslost", [](auto& l, size_t) { l.erase(l.end() - 2); }},
};
// clang-format on

// Damage that is itself a valid encoding of other bytes, which no reading can tell: a whole
// body line lost, doubled, or two swapped, or a data character changed (not in the table),
// and the cases below.
bool validencoding(std::string_view damage, method m, bool mime, size_t n) {
  const bool b64 = m == method::base64;
  // The first character of a base64 line is a data character.
  if (b64 && damage == "countchanged") return true;
  // Whole lines lost at the end: a MIME part ended by the input has no end line to miss.
  if (damage == "lastlineslost" && b64) return true;
  if (mime && (damage == "cutoff" || damage == "endlinelost")) return true;
  // Words before a MIME part's one data line, their blanks read past, whose letters happen to
  // complete its groups: MIME bodies keep any line lengths, so nothing shows them.
  if (mime && n == 44 && damage == "proseinserted") return true;
  // A body of one data line: it is the last, which may be shorter (its count or a character
  // lost), or carry one character more on every full line (a sequence letter, then said).
  if (n <= 45 &&
      (damage == "countchanged" || damage == "characteradded" || damage == "characterlost"))
    return true;
  return false;
}

TEST(realinput, damagedbodiesareexactorfail) {
  const std::string text =
      "From: a\nMIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"x.bin\"\n"
      "Content-Transfer-Encoding: base64\n\n";
  for (size_t n : {size_t{1}, size_t{44}, size_t{45}, size_t{46}, size_t{1000}, size_t{100000}}) {
    const std::string bytes = randombytes(n, static_cast<unsigned>(n));
    for (int form = 0; form < 5; ++form) {
      const bool mime = form == 4;
      const method m = mime ? method::base64 : everymethod[form];
      const std::string file = mime ? text + codec::encodebody(bytes, m) : fileof(bytes, m);
      const std::vector<std::string> lines = splitlines(file);
      const size_t first = mime ? 5 : 1, body = lines.size() - first - (mime ? 0 : 2);
      for (const damage& d : damages) {
        std::vector<std::string> l = lines;
        const size_t at = first + (body > 1 ? body / 2 - (body % 2 == 0 ? 1 : 0) : 0);
        if (std::string_view(d.name) == "joined" && at + 1 >= l.size()) continue;
        d.apply(l, at);
        const std::string damaged = joinlines(l);
        if (damaged == file || validencoding(d.name, m, mime, n)) continue;
        for (method given : {method::none, m}) {
          const outcome o = decodefirst(damaged, given);
          // Whole with wrong bytes is the one outcome that may not be; without its end line
          // the file keeps its name, so its bytes must be right too.
          const bool named = o.code == status::done || o.code == status::noendline;
          EXPECT_TRUE(!named || o.bytes == bytes)
              << d.name << " " << n << " bytes " << (mime ? "mime" : methodname(m)) << " given "
              << methodname(given) << ": " << static_cast<int>(o.code);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
