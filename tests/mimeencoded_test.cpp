// The tool on mail whose parts were sent encoded: text parts and forwarded messages in
// quoted-printable or base64, read with the encoding undone and their places named in its
// decoded text; header blocks without their empty line; a mail cut before its last boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bytes.hpp"
#include "e2e.hpp"
#include "mimemail.hpp"

namespace vorn::testing {
namespace {

// The line (1 for the first) of `text` on which `what` first stands.
std::string lineof(const std::string& text, const std::string& what) {
  const auto at = static_cast<std::ptrdiff_t>(text.find(what));
  return std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
}

std::string encoded(const std::string& encoding, const std::string& text) {
  return encoding == "base64" ? mail::base64(text) : mail::quotedprintable(text);
}

// A message sent as a part of another, in `encoding`.
std::string forwarded(const std::string& encoding, const std::string& message) {
  return mail::part("Content-Type: message/rfc822\nContent-Transfer-Encoding: " + encoding + "\n",
                    encoded(encoding, message));
}

// A.gif beside a forwarded message that holds b.gif: the outer message in `outer`, the inner in
// `inner`.
std::string nestedtwice(const std::string& outer, const std::string& inner, const std::string& a,
                        const std::string& b) {
  const std::string deepest =
      mail::message("multipart/mixed; boundary=i2",
                    mail::multipart("i2", {mail::textpart("The picture.\n"),
                                           mail::attachment("image/gif", "; name=b.gif", b)}));
  const std::string middle = mail::message(
      "multipart/mixed; boundary=i1",
      mail::multipart(
          "i1", {mail::attachment("image/gif", "; name=a.gif", a), forwarded(inner, deepest)}));
  return mail::message(
      "multipart/mixed; boundary=o",
      mail::multipart("o", {mail::textpart("See below.\n"), forwarded(outer, middle)}));
}

TEST(mimeencoded, forwardedmessagessentencodednestedtwice) {
  const std::string a = randombytes(1500, 11), b = randombytes(2500, 12);
  for (const std::string outer : {"base64", "quoted-printable"}) {
    for (const std::string inner : {"base64", "quoted-printable"}) {
      const std::string how = outer + " around " + inner;
      scratch d;
      d.put("mail.eml", nestedtwice(outer, inner, a, b));
      const runresult r = runvorn(d.dir(), {"-dc", "mail.eml"});
      EXPECT_EQ(r.code, 0) << how;
      EXPECT_EQ(r.err,
                "BASE64DECODING [mail.eml] to [a.gif]\nBASE64DECODING [mail.eml] to [b.gif]\n")
          << how;
      EXPECT_TRUE(d.get("a.gif") == a) << how;
      EXPECT_TRUE(d.get("b.gif") == b) << how;
      const runresult t = runvorn(d.dir(), {"-t", "mail.eml"});
      EXPECT_EQ(t.code, 0) << how;
      EXPECT_EQ(t.out,
                "mode  size  method       state  name\n"
                "0644  1500  MIME base64  whole  a.gif\n"
                "0644  2500  MIME base64  whole  b.gif\n"
                "      4000  2 files, 2 whole\n")
          << how;
    }
  }
}

TEST(mimeencoded, adamagedlineisnamedinthedecodedtextitstandsin) {
  const std::string a = randombytes(1500, 11), b = randombytes(2500, 12);
  // The second line of b.gif's body damaged, in a message sent in quoted-printable inside one
  // sent in base64.
  const std::string deepest =
      mail::message("multipart/mixed; boundary=i2",
                    mail::multipart("i2", {mail::attachment("image/gif", "; name=b.gif", b)}));
  std::string bad = deepest;
  const size_t body = bad.find("\n\n", bad.find("b.gif")) + 2;
  bad[bad.find('\n', body) + 5] = '*';
  const std::string middle = mail::message(
      "multipart/mixed; boundary=i1", mail::multipart("i1", {forwarded("quoted-printable", bad)}));
  const std::string eml = mail::message("multipart/mixed; boundary=o",
                                        mail::multipart("o", {forwarded("base64", middle)}));
  // The lines where the header blocks end, their empty lines.
  const auto after = [](const std::string& text, const std::string& what) {
    return std::to_string(std::stoul(lineof(text, what)) + 1);
  };
  const std::string where = "mail.eml: line " + lineof(bad, "*") +
                            " of the decoded text of the part at line " +
                            after(middle, "quoted-printable\n\n") +
                            " of the decoded text of the part at line " + after(eml, "base64\n\n");
  scratch d;
  d.put("mail.eml", eml);
  const runresult r = runvorn(d.dir(), {"-d", "mail.eml"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.err, "vorn: " + where +
                       ": character '*' (0x2A) is not of the encoding\nError in Encoded file.\n"
                       "vorn: b.gif: incomplete; what was decoded is kept in b.gif.part\n");
  const runresult t = runvorn(d.dir(), {"-t", "mail.eml"});
  EXPECT_EQ(t.code, 7);
  EXPECT_NE(t.out.find("character '*' (0x2A) is not of the encoding (" + where + ")"),
            std::string::npos)
      << t.out;
}

TEST(mimeencoded, apostingpastedintoatextpartsentencoded) {
  const std::string bytes = randombytes(3000, 13);
  std::string uu;
  {
    scratch e;
    e.put("pic.bin", bytes);
    ASSERT_EQ(runvorn(e.dir(), {"-eu", "pic.bin", "pic.uue"}).code, 0);
    uu = e.get("pic.uue");
  }
  // In two parts, a signature and the second part's header between them (lines 19 to 24 of
  // the letter).
  size_t cut = 0;
  for (int i = 0; i < 16; ++i) cut = uu.find('\n', cut) + 1;
  const std::string letter = "Here it is, pasted in.\n\n" + uu.substr(0, cut) +
                             "\n-- \nposter\n\nSubject: pic.bin (2/2)\n\n" + uu.substr(cut);
  for (const std::string encoding : {"quoted-printable", "base64"}) {
    scratch d;
    d.put("mail.eml",
          "From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/plain\n"
          "Content-Transfer-Encoding: " +
              encoding + "\n\n" + encoded(encoding, letter));
    const runresult r = runvorn(d.dir(), {"-d", "mail.eml"});
    EXPECT_EQ(r.code, 0) << encoding;
    EXPECT_EQ(r.out, "UUDECODING [mail.eml] to [pic.bin]\n") << encoding;
    EXPECT_EQ(r.err,
              "vorn: mail.eml: lines 19 to 24 of the decoded text of the part at line 5 skipped "
              "between the parts of the file\n")
        << encoding;
    EXPECT_TRUE(d.get("pic.bin") == bytes) << encoding;
    const runresult t = runvorn(d.dir(), {"-t", "mail.eml"});
    EXPECT_EQ(t.code, 0) << encoding;
    EXPECT_NE(t.out.find("0644  3000  UU      whole  pic.bin\n"), std::string::npos) << t.out;
  }
}

TEST(mimeencoded, aheaderblockendedbyabase64line) {
  const std::string bytes = randombytes(1000, 14);
  const std::string headers =
      "Content-Type: image/gif; name=\"a.gif\"\nContent-Transfer-Encoding: base64\n";
  const struct {
    std::string name, text;
  } cases[] = {
      {"a part of a multipart",
       mail::message("multipart/mixed; boundary=b",
                     mail::multipart("b", {headers + mail::base64(bytes)}))},
      {"a single-part message",
       "From: a@example.org\nMIME-Version: 1.0\n" + headers + mail::base64(bytes)},
  };
  for (const auto& c : cases) {
    scratch d;
    d.put("mail.eml", c.text);
    const runresult r = runvorn(d.dir(), {"-d", "mail.eml"});
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.out, "BASE64DECODING [mail.eml] to [a.gif]\n") << c.name;
    EXPECT_EQ(r.err, "vorn: mail.eml: read a header block that ends without its empty line\n")
        << c.name;
    EXPECT_TRUE(d.get("a.gif") == bytes) << c.name;
    const runresult t = runvorn(d.dir(), {"-t", "mail.eml"});
    EXPECT_EQ(t.code, 0) << c.name;
    EXPECT_EQ(t.out,
              "mode  size  method       state  name\n"
              "0644  1000  MIME base64  whole  a.gif\n"
              "      1000  1 file, 1 whole\n")
        << c.name;
  }
}

TEST(mimeencoded, amailcutbeforeitsclosingboundary) {
  const struct {
    std::string name;
    size_t size;  // 1000 bytes end in "==", 999 on a whole group
    int code;
  } cases[] = {{"after a padded last line", 1000, 0}, {"after an unpadded last line", 999, 4}};
  for (const auto& c : cases) {
    const std::string bytes = randombytes(c.size, 15);
    const std::string eml = mail::message(
        "multipart/mixed; boundary=b",
        mail::multipart("b", {mail::attachment("image/gif", "; name=a.gif", bytes)}, false));
    scratch d;
    d.put("mail.eml", eml);
    const runresult r = runvorn(d.dir(), {"-d", "mail.eml"});
    EXPECT_EQ(r.code, c.code) << c.name;
    const std::string last = std::to_string(std::count(eml.begin(), eml.end(), '\n'));
    if (c.code == 0) {
      EXPECT_EQ(r.err,
                "vorn: mail.eml: read a part that ends before its boundary line as whole: its "
                "base64 ends padded\n")
          << c.name;
      EXPECT_TRUE(d.get("a.gif") == bytes) << c.name;
    } else {
      EXPECT_EQ(r.err, "vorn: mail.eml:" + last +
                           ": the part ends before its boundary line\nNo 'end' marker was found "
                           "in the input file.\nvorn: a.gif: incomplete; what was decoded is kept "
                           "in a.gif.part\n")
          << c.name;
      EXPECT_FALSE(d.has("a.gif")) << c.name;
      EXPECT_TRUE(d.get("a.gif.part") == bytes) << c.name;
    }
    const runresult t = runvorn(d.dir(), {"-t", "mail.eml"});
    EXPECT_EQ(t.code, c.code) << c.name;
    const std::string state = c.code == 0 ? "whole"
                                          : "the part ends before its boundary line "
                                            "(mail.eml:" +
                                                last + ")";
    EXPECT_NE(t.out.find(std::to_string(c.size) + "  MIME base64  " + state), std::string::npos)
        << t.out;
  }
}

}  // namespace
}  // namespace vorn::testing
