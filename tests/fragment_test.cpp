// The scan of message/partial fragments: each one an entry of its own whose bytes are its text
// as it stands (text mode), ending where a base64 part's body would, or where another input
// starts; its id, number, total and the header fields a joined message keeps; however the
// input is sliced and whatever room the output has.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mimemail.hpp"
#include "vorn/codec.hpp"

namespace vorn::testing {
namespace {

using event = codec::scan::event;

struct entryseen {
  std::uint64_t number = 0, total = 0;
  std::string id, headers, bytes;
  std::uint64_t beginline = 0, endline = 0;
};

// The entries of a scan over `text`, fed in slices of the sizes in turn, into a room of `room`;
// a new input starts at each offset of `inputs`.
std::vector<entryseen> scanned(const std::string& text, const std::vector<size_t>& sizes,
                               size_t room, const std::vector<size_t>& inputs = {},
                               bool fragments = true) {
  codec::scanoptions o;
  o.fragments = fragments;
  codec::scan sc(o);
  std::vector<entryseen> seen;
  std::vector<char> buffer(room);
  std::string bytes;
  codec::inbuffer in{text.data(), 0, 0};
  size_t at = 0, turn = 0, nextinput = 0;
  for (;;) {
    if (in.pos == in.size && at < text.size()) {
      size_t n = std::min(sizes[turn++ % sizes.size()], text.size() - at);
      if (nextinput < inputs.size() && at == inputs[nextinput]) sc.newinput(), ++nextinput;
      if (nextinput < inputs.size()) n = std::min(n, inputs[nextinput] - at);
      in = {text.data() + at, n, 0};
      at += n;
    }
    codec::outbuffer out{buffer.data(), buffer.size(), 0};
    const event e = sc.next(in, out, at == text.size() && in.pos == in.size);
    bytes.append(buffer.data(), out.pos);
    if (e == event::begun) {
      EXPECT_TRUE(bytes.empty());
      const codec::beginline& b = sc.begin();
      seen.push_back(
          {b.fragment, b.fragments, b.fragmentid, b.fragmentheaders, "", sc.beginlineno(), 0});
    }
    if (e == event::ended && sc.reached()) {
      seen.back().bytes = bytes;
      seen.back().endline = sc.line();
      EXPECT_EQ(sc.code(), codec::status::done);
    }
    if (e == event::ended) bytes.clear();
    if (e == event::end) return seen;
  }
}

TEST(fragments, eachisanentryofitstextasitstands) {
  const std::string first =
      "X-Weird-Header-1: Foo\nFrom: Bill@host.com\nSubject: Audio mail (part 1 of 2)\n"
      "Message-ID: <id1@host.com>\nMIME-Version: 1.0\nContent-type: message/partial;\n"
      "\tid=\"ABC@host.com\"; number=1\nDate: Fri, 26 Mar 1993\n  12:59:38 -0500\n\n";
  const std::string text1 =
      "X-Weird-Header-1: Bar\nSubject: Audio mail\nContent-type: audio/basic\n"
      "Content-transfer-encoding: base64\n\nAAAA\nFrom: a line of text\n\nNote: last\n";
  const std::string second =
      "From: Bill@host.com\nContent-Type: Message/Partial; number=2; total=2;\n"
      " id=\"ABC@host.com\"\n\n";
  // Header-like lines after an empty line that no message's header block holds are text.
  const std::string text2 = "BBBB\n\nNote: the text's own\nSee: also\n\nCCCC\n";
  const std::string mbox = "From Bill@host.com Fri Mar 26 12:59:38 1993\n";
  // The texts as one mailbox, and as two inputs (after each other with no empty line).
  const std::string box = mbox + first + text1 + "\n" + mbox + second + text2;
  const std::string files = first + text1 + second + text2;
  std::mt19937 rng(5);
  std::vector<size_t> cuts(64);
  for (size_t& n : cuts) n = 1 + rng() % 200;
  const std::vector<std::vector<size_t>> slicings = {{1 << 20}, {1}, {7}, cuts};
  for (const bool dos : {false, true}) {
    for (const auto& sizes : slicings) {
      for (const size_t room : {size_t{300}, size_t{1} << 16}) {
        for (const bool twoinputs : {false, true}) {
          const std::string all = twoinputs ? files : box;
          const std::string input = dos ? mail::crlf(all) : all;
          const size_t split = dos ? mail::crlf(first + text1).size() : (first + text1).size();
          const std::vector<entryseen> seen = scanned(
              input, sizes, room, twoinputs ? std::vector<size_t>{split} : std::vector<size_t>{});
          const std::string what = std::to_string(sizes.size()) + " " + std::to_string(room) +
                                   (dos ? " dos" : "") + (twoinputs ? " two inputs" : "");
          ASSERT_EQ(seen.size(), 2u) << what;
          EXPECT_EQ(seen[0].number, 1u) << what;
          EXPECT_EQ(seen[0].total, 0u) << what;
          EXPECT_EQ(seen[0].id, "ABC@host.com") << what;
          // Every field of the fragment's own but those about content, folded ones whole.
          EXPECT_EQ(seen[0].headers,
                    "X-Weird-Header-1: Foo\nFrom: Bill@host.com\nDate: Fri, 26 Mar 1993\n"
                    "  12:59:38 -0500\n")
              << what;
          // The mailbox's empty line before its next From line is not the fragment's text.
          EXPECT_EQ(seen[0].bytes, text1) << what;
          const std::uint64_t headerend = twoinputs ? 10 : 11;
          EXPECT_EQ(seen[0].beginline, headerend) << what;
          EXPECT_EQ(seen[0].endline, headerend + (twoinputs ? 9 : 10)) << what;
          EXPECT_EQ(seen[1].number, 2u) << what;
          EXPECT_EQ(seen[1].total, 2u) << what;
          EXPECT_EQ(seen[1].headers, "") << what;
          EXPECT_EQ(seen[1].bytes, text2) << what;
        }
      }
    }
  }
}

TEST(fragments, onlyfragmentsthatcanbejoinedandonlywhenasked) {
  const std::string body = "\nAAAA\n";
  const struct {
    std::string type;
    size_t entries;
  } cases[] = {
      {"message/partial; id=\"x\"; number=2; total=3", 1},
      {"message/partial; id=x; number=1", 1},
      {"message/partial; number=1; total=1", 0},            // no id
      {"message/partial; id=\"x\"", 0},                     // no number
      {"message/partial; id=\"x\"; number=0", 0},           // numbers start at 1
      {"message/partial; id=\"x\"; number=+1", 0},          // digits only
      {"message/partial; id=\"x\"; number=3; total=2", 0},  // past its total
      {"message/partial; id=\"x\"; number=1; total=0", 0},
      {"message/partial; id=\"x\"; number=1234567890123456789", 0},
  };
  for (const auto& c : cases) {
    const std::string mail = "Content-Type: " + c.type + "\n" + body;
    EXPECT_EQ(scanned(mail, {1 << 20}, 1 << 16).size(), c.entries) << c.type;
    // Not asked for: the text is no entry, as before.
    EXPECT_EQ(scanned(mail, {1 << 20}, 1 << 16, {}, false).size(), 0u) << c.type;
  }
}

}  // namespace
}  // namespace vorn::testing
