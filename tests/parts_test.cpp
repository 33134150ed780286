// Part lines, the plan of where a file is cut into parts, and the cutter that finds part lines
// in text that arrives in slices.
#include "codec/parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "codec/lines.hpp"

namespace vorn::testing {
namespace {

using codec::method;
using codec::partkind;
using codec::partline;

partline line(std::uint64_t index, std::uint64_t count, std::uint64_t from, std::uint64_t to,
              std::uint64_t total, method m, std::string name) {
  partline p;
  p.index = index, p.count = count, p.from = from, p.to = to, p.total = total, p.m = m;
  p.name = std::move(name);
  return p;
}

TEST(partline, readsbackwhatitwrites) {
  const partline rows[] = {
      line(1, 1, 0, 0, 0, method::normaluu, ""),
      line(2, 5, 4005, 8010, 20000, method::quoteuu, "photo.jpg"),
      line(3, 3, 17, 99, 99, method::xx, "a name: with, words of its own"),
      line(7, 900000000000000000, 123456789012345678, 223456789012345678, 999999999999999999,
           method::base64, "~vorn part 1 of 2"),
  };
  for (const partline& p : rows) {
    const std::string text = codec::formatpartline(p);
    ASSERT_TRUE(text.ends_with('\n'));
    partline back;
    ASSERT_EQ(codec::parsepartline(std::string_view(text).substr(0, text.size() - 1), back),
              partkind::yes)
        << text;
    EXPECT_EQ(back.index, p.index);
    EXPECT_EQ(back.count, p.count);
    EXPECT_EQ(back.from, p.from);
    EXPECT_EQ(back.to, p.to);
    EXPECT_EQ(back.total, p.total);
    EXPECT_EQ(back.m, p.m);
    EXPECT_EQ(back.name, p.name);
  }
  EXPECT_EQ(codec::formatpartline(rows[1]),
            "~vorn part 2 of 5, bytes 4005 to 8010 of 20000, quote-uu: photo.jpg\n");
}

TEST(partline, takesnothingbutwhatitwrites) {
  struct row {
    const char* text;
    partkind kind;
  };
  const row rows[] = {
      {"~vorn part 2 of 5, bytes 4005 to 8010 of 20000, uu: photo.jpg  ", partkind::yes},
      // A line of an empty name whose last blank mail stripped.
      {"~vorn part 2 of 5, bytes 4005 to 8010 of 20000, uu:", partkind::yes},
      {"vorn part 2 of 5, bytes 4005 to 8010 of 20000, uu: photo.jpg", partkind::no},
      {" ~vorn part 2 of 5, bytes 4005 to 8010 of 20000, uu: photo.jpg", partkind::no},
      {"~vorn parts 2 of 5", partkind::no},
      {"~ a line of prose", partkind::no},
      // Its numbers cannot be trusted: those no plan gives are damaged input.
      {"~vorn part 7 of 3, bytes 4005 to 8010 of 20000, uu: x", partkind::damaged},
      {"~vorn part 0 of 3, bytes 0 to 8010 of 20000, uu: x", partkind::damaged},
      {"~vorn part 2 of 3, bytes 8010 to 4005 of 20000, uu: x", partkind::damaged},
      {"~vorn part 2 of 3, bytes 4005 to 28010 of 20000, uu: x", partkind::damaged},
      {"~vorn part 1 of 3, bytes 5 to 8010 of 20000, uu: x", partkind::damaged},
      {"~vorn part 3 of 3, bytes 4005 to 8010 of 20000, uu: x", partkind::damaged},
      {"~vorn part 2 of 3, bytes 0 to 8010 of 20000, uu: x", partkind::damaged},
      // Exact: numbers as written, the words and separators as written.
      {"~vorn part 02 of 3, bytes 4005 to 8010 of 20000, uu: x", partkind::damaged},
      {"~vorn part 2 of 3, bytes 4005 to 8010 of 1234567890123456789, uu: x", partkind::damaged},
      {"~vorn part 2 of 3, bytes 4005 to 8010 of 20000, UU: x", partkind::damaged},
      {"~vorn part 2 of 3, bytes 4005 to 8010 of 20000, uu x", partkind::damaged},
      {"~vorn part 2 of 3, bytes 4005-8010 of 20000, uu: x", partkind::damaged},
      {"~vorn part 2 of 3,  bytes 4005 to 8010 of 20000, uu: x", partkind::damaged},
      {"~vorn part ", partkind::damaged},
  };
  for (const row& r : rows) {
    partline p;
    EXPECT_EQ(codec::parsepartline(r.text, p), r.kind) << r.text;
  }
}

// Whatever its name and numbers, a part line is never a body line, a begin line or an end
// line under any method, so no body ever takes it for one of its own.
TEST(partline, isneveralineofabody) {
  for (size_t n = 0; n < 120; ++n) {
    for (method m : {method::normaluu, method::quoteuu, method::xx, method::base64}) {
      const partline p = line(12, 345, 6789, 12345, 99999, m, std::string(n, 'M'));
      std::string text = codec::formatpartline(p);
      text.pop_back();
      for (method under : {method::normaluu, method::quoteuu, method::xx})
        EXPECT_EQ(codec::classify(text, text.size(), under).kind, codec::linekind::other) << text;
      codec::beginline b;
      EXPECT_FALSE(codec::parsebeginline(text, b, codec::form::either));
      EXPECT_FALSE(codec::isendline(text, true));
      EXPECT_FALSE(codec::isbase64endline(text));
      EXPECT_EQ(codec::untranslate(text[0], method::base64), 0u);
    }
  }
}

// The bytes the lines of text[from, to) carry: every part is cut between whole lines.
std::uint64_t bytesof(const std::string& text, std::uint64_t from, std::uint64_t to, method m) {
  std::uint64_t n = 0;
  for (std::uint64_t at = from; at < to;) {
    const size_t nl = text.find('\n', at);
    const std::string_view l(text.data() + at, nl - at);
    at = nl + 1;
    if (l.starts_with("begin") || l == "end" || l == "====") continue;
    if (m == method::base64) {
      n += l.size() / 4 * 3 - static_cast<std::uint64_t>(std::count(l.begin(), l.end(), '='));
    } else {
      n += codec::untranslate(l[0], m);
    }
  }
  return n;
}

// A posting's number in its Subject field or a gap line, with the name left around it; and
// subjects and lines whose numbers number no piece.
TEST(postingnumber, isreadinitsformsandnowhereelse) {
  const struct {
    const char* line;
    bool subject;
    std::uint64_t index, count;  // 0: no piece's number
    const char* name;
  } rows[] = {
      {"Subject: pic.gif (2/3)", true, 2, 3, "pic.gif"},
      {"subject:pic.gif ( 3 / 3 )", true, 3, 3, "pic.gif"},
      {"SUBJECT: [1/12] pic.gif", true, 1, 12, "pic.gif"},
      {"Subject: pic.gif - Part 4 of 5", true, 4, 5, "pic.gif"},
      {"Subject: pic.gif part 2/3", true, 2, 3, "pic.gif"},
      {"Subject: pic.gif 2/3", true, 2, 3, "pic.gif"},
      {"Subject: PART 2 OF 3", true, 2, 3, ""},
      {"Subject: [2/3] - \"a b.jpg\" (1/4)", true, 1, 4, "[2/3] - \"a b.jpg\""},
      {"Subject: Re: holiday (2/3) pictures", true, 2, 3, "Re: holiday pictures"},
      {"Subject: [1/3] - beach.jpg (1/1)", true, 0, 0, ""},
      {"Subject: pic.gif (4/3)", true, 0, 0, ""},
      {"Subject: pic.gif (0/3)", true, 0, 0, ""},
      {"Subject: minutes of 2/3/2027", true, 0, 0, ""},
      {"Subject: a2/3 and 2/3b", true, 0, 0, ""},
      {"Subject: department 2 of 3", true, 0, 0, ""},
      {"X-Subject: pic.gif (2/3)", true, 0, 0, ""},
      {"part 2 of 3", false, 2, 3, ""},
      {"--- cut here: part 2/3 ---", false, 2, 3, ""},
      {"==== Part 3 of 3 ====", false, 3, 3, ""},
      {"this is part 2 of 3", false, 0, 0, ""},
      {"part 2 of 3 follows", false, 0, 0, ""},
      {"--- cut here ---", false, 0, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    partline p;
    const bool read = row.subject ? codec::parsepostingsubject(row.line, p)
                                  : codec::parsepostinggapline(row.line, p);
    EXPECT_EQ(read, row.count > 0);
    if (!read) continue;
    EXPECT_TRUE(p.posting);
    EXPECT_EQ(p.index, row.index);
    EXPECT_EQ(p.count, row.count);
    EXPECT_EQ(p.name, row.name);
  }
}

TEST(splitplan, cutsbetweenlineswithinthesizeandcoverseverybyte) {
  for (method m : {method::normaluu, method::xx, method::base64}) {
    for (size_t total : {0u, 1u, 44u, 45u, 46u, 57u, 3993u, 4000u, 20000u, 100003u}) {
      const std::string bytes = randombytes(total, 3);
      const std::string name = "photo.jpg";
      const std::string text = codec::encodefile(bytes, 0644, name, m);
      const size_t beginlength = codec::formatbeginline(0644, name, m).size();
      for (std::uint64_t size : {4096u, 4097u, 4133u, 4158u, 4173u, 5000u, 65536u}) {
        SCOPED_TRACE(std::to_string(total) + " bytes in parts of " + std::to_string(size));
        codec::splitplan plan(m, total, beginlength, size, name);
        ASSERT_TRUE(plan.fits());
        std::uint64_t text_at = 0, bytes_at = 0, parts = 0, lastfrom = 0;
        while (!plan.done()) {
          const codec::splitplan::part p = plan.next();
          ++parts;
          EXPECT_EQ(p.line.index, parts);
          EXPECT_EQ(p.line.count, plan.count());
          EXPECT_EQ(p.textfrom, text_at);
          EXPECT_EQ(p.line.from, bytes_at);
          ASSERT_GT(p.textto, p.textfrom);
          EXPECT_LE(codec::formatpartline(p.line).size() + (p.textto - p.textfrom), size);
          ASSERT_LE(p.textto, text.size());
          EXPECT_EQ(text[p.textto - 1], '\n');
          EXPECT_EQ(p.line.to - p.line.from, bytesof(text, p.textfrom, p.textto, m));
          partline back;
          std::string l = codec::formatpartline(p.line);
          l.pop_back();
          EXPECT_EQ(codec::parsepartline(l, back), partkind::yes) << l;
          text_at = p.textto, bytes_at = p.line.to, lastfrom = p.textfrom;
        }
        EXPECT_EQ(parts, plan.count());
        EXPECT_EQ(text_at, text.size());
        EXPECT_EQ(bytes_at, total);
        // The zero-count line is never parted from the end line.
        if (m != method::base64) {
          EXPECT_LE(lastfrom, text.size() - 6);
        }
      }
    }
  }
}

TEST(splitplan, refusespartstoosmallforthename) {
  const std::string name(3000, 'n');
  codec::splitplan plan(method::normaluu, 100000, 3012, 4096, name);
  EXPECT_FALSE(plan.fits());
  // Nor is a part line ever longer than a decoder reads, whatever the size.
  const std::string longer(codec::partlinelimit, 'n');
  EXPECT_FALSE(codec::splitplan(method::normaluu, 100, 4108, 1 << 20, longer).fits());
  EXPECT_TRUE(codec::splitplan(method::normaluu, 100, 3012, 1 << 20, name).fits());
}

// What the cutter makes of a text: each part line met, and what the decoders behind each read.
struct segment {
  partkind kind = partkind::no;
  std::uint64_t lineno = 0;
  std::string name;  // of the part line
  std::vector<codec::status> entries;
  std::string bytes;
};

std::vector<segment> cut(const std::string& text, size_t slice, bool base64lines = false) {
  codec::partcutter cutter;
  codec::inbuffer in{text.data(), 0, 0};
  size_t at = 0;
  const auto step = [&](codec::decoder& d, codec::outbuffer& out) {
    if (in.pos == in.size && at < text.size()) {
      const size_t n = std::min(slice, text.size() - at);
      in = {text.data() + at, n, 0};
      at += n;
    }
    return cutter.step(d, in, out, at == text.size() && in.pos == in.size);
  };
  // As the tool does once a decoder's text is over.
  const auto skip = [&] {
    for (;;) {
      if (in.pos == in.size && at < text.size()) {
        const size_t n = std::min(slice, text.size() - at);
        in = {text.data() + at, n, 0};
        at += n;
      }
      if (cutter.skip(in, at == text.size() && in.pos == in.size)) return;
    }
  };
  std::vector<segment> segments(1);
  std::vector<char> room(1 << 16);
  for (bool first = true;; first = false) {
    segment& s = segments.back();
    if (base64lines && !first) cutter.bodyonly(true, codec::form::base64, true);
    std::optional<codec::decoder> d(std::in_place);
    for (;;) {
      codec::outbuffer out{room.data(), room.size(), 0};
      const codec::status st = step(*d, out);
      s.bytes.append(room.data(), out.pos);
      if (st == codec::status::more) continue;
      s.entries.push_back(st);
      if (base64lines && !first) {
        // The rest of the text as any, by a decoder of its own, as the tool reads it.
        cutter.bodyonly(false);
        cutter.pushback(d->kept());
        base64lines = false;
        d.emplace();
        continue;
      }
      if (st == codec::status::nobegin) {
        skip();
        break;
      }
      d->next();
    }
    if (!cutter.atpart()) break;
    if (first) cutter.countfrom(d->line());
    segment next;
    next.lineno = cutter.partlineno();
    partline p;
    next.kind = cutter.takepart(p);
    next.name = p.name;
    segments.push_back(next);
  }
  return segments;
}

TEST(partcutter, endsthetextateverypartlinewhereverthesliceendsfall) {
  const std::string text =
      "From someone\n" + codec::formatpartline(line(1, 2, 0, 5, 11, method::xx, "first")) +
      codec::encodefile("first", 0644, "first", method::xx) + "~ a line of prose\n" +
      "text ~vorn part 1 of 1, bytes 0 to 0 of 0, uu: inside a line\n" +
      "~vorn part 1 of 1, bytes 0 to 9 of 3, uu: damaged\r\n" +
      "~vorn part 2 of 2, bytes 5 to 11 of 11, uu: second\r\n" +
      codec::encodefile("second", 0644, "second", method::normaluu) + "~vorn part";
  const std::vector<segment> whole = cut(text, text.size());
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole[0].kind, partkind::no);
  EXPECT_EQ(whole[0].entries, std::vector<codec::status>{codec::status::nobegin});
  EXPECT_EQ(whole[1].kind, partkind::yes);
  EXPECT_EQ(whole[1].lineno, 2u);
  EXPECT_EQ(whole[1].name, "first");
  EXPECT_EQ(whole[1].bytes, "first");
  EXPECT_EQ(whole[2].kind, partkind::damaged);
  EXPECT_EQ(whole[2].lineno, 9u);
  EXPECT_EQ(whole[3].kind, partkind::yes);
  EXPECT_EQ(whole[3].lineno, 10u);
  EXPECT_EQ(whole[3].name, "second");
  EXPECT_EQ(whole[3].bytes, "second");
  for (size_t slice : {1u, 2u, 3u, 7u, 11u, 64u}) {
    const std::vector<segment> sliced = cut(text, slice);
    ASSERT_EQ(sliced.size(), whole.size()) << slice;
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(sliced[i].kind, whole[i].kind) << slice;
      EXPECT_EQ(sliced[i].lineno, whole[i].lineno) << slice;
      EXPECT_EQ(sliced[i].entries, whole[i].entries) << slice;
      EXPECT_EQ(sliced[i].bytes, whole[i].bytes) << slice;
    }
  }
}

// Text mode ends a decoder's text at a Ctrl-Z; the next part line starts a text of its own,
// wherever the slices end.
TEST(partcutter, actrlzendsthetextofitspartonly) {
  const std::string text = codec::formatpartline(line(1, 2, 0, 5, 11, method::xx, "first")) +
                           "junk\x1A and more\n" +
                           codec::formatpartline(line(2, 2, 5, 11, 11, method::xx, "first")) +
                           codec::encodefile("second", 0644, "second", method::normaluu);
  for (size_t slice : {size_t{1}, size_t{7}, size_t{20}, text.size()}) {
    const std::vector<segment> s = cut(text, slice);
    ASSERT_EQ(s.size(), 3u) << slice;
    EXPECT_EQ(s[2].lineno, 3u) << slice;
    EXPECT_EQ(s[2].bytes, "second") << slice;
  }
}

TEST(partcutter, abase64bodyendsbeforethefirstlinethatisnotone) {
  const std::string bytes = randombytes(300, 4);
  const std::string file = codec::encodefile(bytes, 0644, "b", method::base64);
  const std::string text = codec::formatpartline(line(1, 1, 0, 300, 300, method::base64, "b")) +
                           file.substr(0, file.size() - 5) + "-- \nsomeone\n====\n" +
                           codec::encodefile("next", 0644, "next", method::normaluu);
  for (size_t slice : {size_t{1}, size_t{5}, size_t{77}, text.size()}) {
    const std::vector<segment> s = cut(text, slice, true);
    ASSERT_EQ(s.size(), 2u);
    // The body is cut short at the signature; what follows is read as any text.
    ASSERT_EQ(s[1].entries.size(), 3u) << slice;
    EXPECT_EQ(s[1].entries[0], codec::status::truncated) << slice;
    EXPECT_EQ(s[1].entries[1], codec::status::done) << slice;
    EXPECT_EQ(s[1].bytes, bytes + "next") << slice;
  }
}

// The decoder takes its full body lines itself, unseen by the cutter: the line right after
// them is still looked at, wherever the slices fall.
TEST(partcutter, looksatthelineafterthedecodersfulllines) {
  const std::string file =
      codec::encodefile(randombytes(45 * 200 + 20, 9), 0644, "f", method::normaluu);
  // After the begin line and 150 full lines.
  size_t at = 0;
  for (int n = 0; n < 151; ++n) at = file.find('\n', at) + 1;
  struct row {
    std::string marker;
    partkind kind;  // of the second segment, when there is one
    std::uint64_t lineno;
  };
  const row rows[] = {
      {codec::formatpartline(line(2, 2, 5, 11, 11, method::normaluu, "f")), partkind::yes, 152},
      {"~vorn part 2 of\n", partkind::damaged, 152},
      {"part 2 of 3\n", partkind::yes, 152},
      {"--- cut here: part 2/3 ---\n", partkind::yes, 152},
      {"\nSubject: f (2/3)\n", partkind::yes, 153},
      {"~ a line of prose\n", partkind::no, 0},
  };
  for (const row& r : rows) {
    const std::string text = file.substr(0, at) + r.marker + file.substr(at);
    const std::vector<segment> whole = cut(text, text.size());
    ASSERT_EQ(whole.size(), r.kind == partkind::no ? 1u : 2u) << r.marker;
    if (r.kind != partkind::no) {
      EXPECT_EQ(whole[1].kind, r.kind) << r.marker;
      EXPECT_EQ(whole[1].lineno, r.lineno) << r.marker;
    }
    for (size_t slice :
         {size_t{1}, size_t{61}, size_t{62}, size_t{63}, size_t{100}, size_t{4096}, size_t{5000}}) {
      const std::vector<segment> sliced = cut(text, slice);
      ASSERT_EQ(sliced.size(), whole.size()) << r.marker << slice;
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(sliced[i].kind, whole[i].kind) << r.marker << slice;
        EXPECT_EQ(sliced[i].lineno, whole[i].lineno) << r.marker << slice;
        EXPECT_EQ(sliced[i].entries, whole[i].entries) << r.marker << slice;
        EXPECT_EQ(sliced[i].bytes, whole[i].bytes) << r.marker << slice;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
