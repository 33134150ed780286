// Text parts of mail whose transfer encoding is undone before their text is looked at: the
// quoted-printable rules of RFC 2045 (6.7), and entries found in the decoded text of a part
// sent in quoted-printable or base64.
#include "codec/transfer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bytes.hpp"
#include "codec/entryframing.hpp"
#include "mimemail.hpp"
#include "vorn/codec.hpp"

namespace vorn::codec {
namespace {

// The decoded text of `encoded`, given in pieces of `piece` characters (0: at once).
std::string undo(mime::transfer t, const std::string& encoded, size_t piece = 0) {
  const bodyend ends(method::none);
  transferlines lines(t, 0, false);
  std::string text;
  for (size_t at = 0; at < encoded.size();) {
    const size_t n = piece == 0 ? encoded.size() : std::min(piece, encoded.size() - at);
    lines.pending += encoded.substr(at, n);
    lines.take(ends, text);
    at += n;
  }
  lines.finish(ends, text);
  return text;
}

TEST(transfer, quotedprintableasrfc2045readsit) {
  const struct {
    std::string name, encoded, text;
  } cases[] = {
      {"soft line breaks join lines (the RFC's own example)",
       "Now's the time =\nfor all folk to come=\n to the aid of their country.\n",
       "Now's the time for all folk to come to the aid of their country.\n"},
      {"an escaped equals sign", "begin=3D\n", "begin=\n"},
      {"a blank escaped at the line's end stays", "kept=20\nand=09\n", "kept \nand\t\n"},
      {"blanks a mailer added at a line's end go", "line   \t\nnext \n", "line\nnext\n"},
      {"blanks inside a line stay", "a  b\t c\n", "a  b\t c\n"},
      {"blanks after a soft line break go too", "joi= \t\nned\n", "joined\n"},
      {"lower-case digits are read", "=3d=4a\n", "=J\n"},
      {"an equals sign that escapes nothing stands", "a=ZZ b=4\nc=\n",
       "a=ZZ b=4\nc"
       "\n"},
      {"carriage returns of the text are text mode's", "one=0D=0Atwo=0D\n", "one\ntwo\n"},
      {"nothing after a Ctrl-Z", "stop=1Ahere\nmore\n", "stop\n"},
      {"a last line without its newline ends as a line", "last", "last\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(undo(mime::transfer::quotedprintable, c.encoded), c.text) << c.name;
    // However the text arrives.
    for (size_t piece = 1; piece <= 7; ++piece)
      EXPECT_EQ(undo(mime::transfer::quotedprintable, c.encoded, piece), c.text)
          << c.name << ", in pieces of " << piece;
  }
  EXPECT_EQ(undo(mime::transfer::base64, "aGVs\nbG8K\r\n\nd29y bGQ=\n"), "hello\nworld\n");
}

std::string singlepart(const std::string& encoding, const std::string& body) {
  return "From: a@example.org\nSubject: the file\nMIME-Version: 1.0\n"
         "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: " +
         encoding + "\n\n" + body;
}

// A normal UU entry whose full lines all end in a blank (each 45th byte a zero), said in a
// letter.
std::string uuletter(const std::string& bytes) {
  return "Here is the file.\n\n" + encodefile(bytes, 0644, "pic.bin", method::normaluu) +
         "\nRegards\n";
}

TEST(transfer, abeginlineinaquotedprintabletextpart) {
  std::string bytes = vorn::testing::randombytes(45 * 12 + 20, 7);
  for (size_t i = 44; i < bytes.size(); i += 45) bytes[i] = 0;
  const std::string letter = uuletter(bytes);
  ASSERT_NE(letter.find(" \n"), std::string::npos);
  // Soft line breaks cutting every body line at each place in turn.
  for (size_t width = 1; width <= 62; ++width) {
    const std::string mail =
        singlepart("quoted-printable", vorn::testing::mail::quotedprintable(letter, width));
    std::string out;
    beginline begin;
    const result r = decodefile(mail, method::none, out, begin);
    EXPECT_EQ(r.code, status::done) << width;
    EXPECT_EQ(begin.name, "pic.bin") << width;
    EXPECT_TRUE(out == bytes) << width;
  }
  // Blanks a mailer added at the ends of lines are not the text's.
  std::string padded;
  for (const char c : vorn::testing::mail::quotedprintable(letter)) {
    if (c == '\n') padded += "  ";
    padded += c;
  }
  std::string out;
  beginline begin;
  EXPECT_EQ(decodefile(singlepart("Quoted-Printable", padded), method::none, out, begin).code,
            status::done);
  EXPECT_TRUE(out == bytes);
}

TEST(transfer, abeginlineinabase64textpart) {
  const std::string bytes = vorn::testing::randombytes(2000, 8);
  for (const bool dos : {false, true}) {
    const std::string letter = dos ? vorn::testing::mail::crlf(uuletter(bytes)) : uuletter(bytes);
    std::string out;
    beginline begin;
    const result r = decodefile(singlepart("base64", vorn::testing::mail::base64(letter)),
                                method::none, out, begin);
    EXPECT_EQ(r.code, status::done) << dos;
    EXPECT_TRUE(out == bytes) << dos;
  }
}

}  // namespace
}  // namespace vorn::codec
