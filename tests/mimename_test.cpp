// MIME parts in the codec: the names their fields give (RFC 2045, 2047, 2231), and which parts
// of a mail the decoder takes as entries and where each ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/mime.hpp"
#include "mimemail.hpp"
#include "vorn/codec.hpp"

namespace vorn::codec::mime {
namespace {

TEST(mimefield, tokenandparametersinanycaseandquoting) {
  const fieldvalue f = parsefield(
      " Application/PDF (a comment); NAME=\"my \\\"best\\\"; file.pdf\" ;\n\tCharSet = utf-8;"
      "x=unquoted name.txt");
  EXPECT_EQ(f.token, "application/pdf");
  ASSERT_EQ(f.parameters.size(), 3u);
  EXPECT_EQ(f.parameters[0].name, "name");
  EXPECT_EQ(f.parameters[0].value, "my \"best\"; file.pdf");
  EXPECT_EQ(f.parameters[1].name, "charset");
  EXPECT_EQ(f.parameters[1].value, "utf-8");
  EXPECT_EQ(f.parameters[2].value, "unquoted name.txt");
  // However many a field holds, only so many are kept.
  std::string many = "a/b";
  for (int i = 0; i < 1000; ++i) many += "; p" + std::to_string(i) + "=v";
  EXPECT_EQ(parsefield(many).parameters.size(), maxparameters);
}

TEST(mimename, encodedwordsdecodetoutf8) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"=?UTF-8?B?4oKsLnR4dA==?=", "\xE2\x82\xAC.txt"},
      {"=?utf-8?b?4oKsLnR4dA?=", "\xE2\x82\xAC.txt"},  // padding left off
      {"=?ISO-8859-1?Q?caf=E9_menu.txt?=", "caf\xC3\xA9 menu.txt"},
      {"=?iso-8859-1*fr?q?=C9t=E9.doc?=", "\xC3\x89t\xC3\xA9.doc"},
      {"=?windows-1252?Q?=80uro.txt?=",
       "\xE2\x82\xAC"
       "uro.txt"},
      // The blanks between adjacent words are not text; those around plain text are.
      {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=\t =?US-ASCII?Q?c.txt?=", "abc.txt"},
      {"=?UTF-8?Q?a?= and =?UTF-8?Q?b?=", "a and b"},
      {"plain name.txt", "plain name.txt"},
      // Words that cannot be decoded stay as written.
      {"=?KOI8-R?B?8NLJ?=", "=?KOI8-R?B?8NLJ?="},
      {"=?UTF-8?B?#bad?=", "=?UTF-8?B?#bad?="},
      {"=?UTF-8?Q?a=4?=", "=?UTF-8?Q?a=4?="},
      {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
      {"=?UTF-8?Q?no end", "=?UTF-8?Q?no end"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodewords(c.in), c.out) << c.in;
  // A word far past the length RFC 2047 allows is looked for no further.
  const std::string huge = "=?UTF-8?Q?" + std::string(300, 'a') + "?=";
  EXPECT_EQ(decodewords(huge), huge);
  EXPECT_EQ(decodewords("=?UTF-8?Q?" + std::string(200, 'a') + "?="), std::string(200, 'a'));
}

TEST(mimename, rfc2231valuesandcontinuations) {
  const struct {
    const char *field, *out;
  } cases[] = {
      {"a/b; name*=utf-8''%E2%82%AC.txt", "\xE2\x82\xAC.txt"},
      {"a/b; name*=iso-8859-1'de'F%FCr%20dich.txt", "F\xC3\xBCr dich.txt"},
      {"a/b; name*0*=UTF-8''%E2%82; name*1*=%AC; name*2=\".txt\"", "\xE2\x82\xAC.txt"},
      // Sections in any order; one missing ends the name there.
      {"a/b; name*1=\"two\"; name*0=\"one-\"", "one-two"},
      {"a/b; name*0=\"one\"; name*2=\"three\"", "one"},
      // The extended forms go before the plain one, which may carry encoded words.
      {"a/b; name=\"plain.txt\"; name*=utf-8''ext.txt", "ext.txt"},
      {"a/b; name=\"=?UTF-8?B?4oKsLnR4dA==?=\"", "\xE2\x82\xAC.txt"},
      // An unknown charset: its bytes outside ASCII stay percent-encoded.
      {"a/b; name*=koi8-r''%F0%D2.txt", "%F0%D2.txt"},
      {"a/b; name*=utf-8''%zz%4", "%zz%4"},
      {"a/b; other=x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parametervalue(parsefield(c.field).parameters, "name"), c.out) << c.field;
}

// Every entry of a mail as -dc reads it.
struct found {
  status code;
  std::string name, bytes;
  bool mime;
};

std::vector<found> entriesof(const std::string& text, method m = method::none) {
  decoder d(m);
  std::vector<found> all;
  std::string bytes;
  size_t at = 0;
  for (;;) {
    status st = status::more;
    if (at < text.size()) {
      st = d.feed(std::string_view(text).substr(at), bytes);
      at += d.used();
    }
    if (st == status::more) st = d.finish(bytes);
    if (st == status::nobegin) break;
    all.push_back({st, d.begin().name, bytes, d.begin().mime});
    if (st != status::done) break;
    bytes.clear();
    d.next();
  }
  return all;
}

TEST(mimeparts, whichpartsareentriesandwheretheyend) {
  namespace t = vorn::testing;
  const std::string a = t::randombytes(3000, 1), b = t::randombytes(100, 2), c = "c";
  const std::string nested = t::mail::message(
      "multipart/alternative; boundary=\"outer\"",
      t::mail::multipart(
          "outer",
          {t::mail::textpart("hello\n"),
           t::mail::part(
               "Content-Type: multipart/mixed;\n boundary=inner\n",
               t::mail::multipart("inner", {t::mail::part("Content-Type: text/html\n"
                                                          "Content-Transfer-Encoding: base64\n",
                                                          t::mail::base64("<p>hi</p>")),
                                            t::mail::attachment("image/png", "; name=a.png", a, 72),
                                            t::mail::attachment("text/plain", "; name=b.txt", b)})),
           t::mail::attachment("application/octet-stream", "", c)}));
  const std::vector<found> want = {{status::done, "a.png", a, true},
                                   {status::done, "b.txt", b, true},
                                   {status::done, "", c, true}};
  for (method m : {method::none, method::base64}) {
    const auto got = entriesof(nested, m);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].code, want[i].code) << i;
      EXPECT_EQ(got[i].name, want[i].name) << i;
      EXPECT_TRUE(got[i].bytes == want[i].bytes) << i;
      EXPECT_TRUE(got[i].mime) << i;
    }
  }
  // A method of the UU form looks for begin lines only.
  EXPECT_TRUE(entriesof(nested, method::normaluu).empty());
}

TEST(mimeparts, howapartends) {
  namespace t = vorn::testing;
  const std::string bytes = t::randombytes(500, 3);
  const std::string body = t::mail::base64(bytes);
  const std::string single =
      "Content-Type: application/zip; name=x.zip\n"
      "Content-Transfer-Encoding: base64\n\n" +
      body;
  const std::string multi = t::mail::message(
      "multipart/mixed; boundary=b",
      t::mail::multipart("b", {t::mail::attachment("application/zip", "; name=x.zip", bytes)},
                         false));
  // 501 bytes end on a whole group: nothing pads the last line.
  const std::string whole = t::randombytes(501, 3);
  const std::string unpadded = t::mail::message(
      "multipart/mixed; boundary=b",
      t::mail::multipart("b", {t::mail::attachment("application/zip", "; name=x.zip", whole)},
                         false));
  const struct {
    std::string name, text;
    status code;
    size_t bytes;
  } cases[] = {
      {"a single part ends with the input", single, status::done, bytes.size()},
      {"or at the next message", single + "\nFrom someone\n", status::done, bytes.size()},
      {"or at the next header block", single + "\nFrom: someone\n", status::done, bytes.size()},
      {"which needs an empty line before it", single + "From: someone\n", status::baddata, 0},
      {"a part of a multipart at its boundary", multi + "--b--\n", status::done, bytes.size()},
      {"without a newline after it", multi + "--b--", status::done, bytes.size()},
      {"a boundary with blanks after it", multi + "--b  \n", status::done, bytes.size()},
      {"not at the input's end", unpadded, status::truncated, whole.size()},
      {"nor at the next message", unpadded + "From someone\n", status::truncated, whole.size()},
      {"unless its base64 ends padded", multi, status::done, bytes.size()},
      {"at the next message too", multi + "From someone\n", status::done, bytes.size()},
      {"a longer boundary is not its own", multi + "--bb\n", status::baddata, bytes.size()},
      {"a bad character", multi.substr(0, multi.size() - 20) + "*\n--b--\n", status::baddata, 0},
      {"data after the padding", multi + "YWI=\nYWI=\n--b--\n", status::baddata, 0},
      {"\"====\" is no end line", single + "====\n", status::baddata, 0},
  };
  for (const auto& c : cases) {
    std::string out;
    beginline begin;
    const result r = decodefile(c.text, method::none, out, begin);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_TRUE(begin.mime) << c.name;
    EXPECT_EQ(begin.mode, 0666u) << c.name;
    if (c.code != status::baddata) {
      EXPECT_EQ(out.size(), c.bytes) << c.name;
    }
  }
}

TEST(mimeparts, messagesinsideparts) {
  namespace t = vorn::testing;
  const std::string inner =
      "Subject: forwarded\nMIME-Version: 1.0\n"
      "Content-Type: application/zip; name=in.zip\n"
      "Content-Transfer-Encoding: base64\n\n" +
      t::mail::base64("inner");
  const struct {
    std::string name, text;
  } cases[] = {
      {"message/rfc822", t::mail::message("multipart/mixed; boundary=m",
                                          t::mail::multipart("m", {t::mail::part("Content-Type: "
                                                                                 "message/rfc822\n",
                                                                                 inner)}))},
      // In a digest a part without a type is a message.
      {"digest", t::mail::message("multipart/digest; boundary=d",
                                  t::mail::multipart("d", {t::mail::part("", inner)}))},
  };
  for (const auto& c : cases) {
    const auto got = entriesof(c.text);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].code, status::done) << c.name;
    EXPECT_EQ(got[0].name, "in.zip") << c.name;
    EXPECT_EQ(got[0].bytes, "inner") << c.name;
  }
}

TEST(mimeparts, outsideinputstayswithinbounds) {
  namespace t = vorn::testing;
  // A name past what is kept is marked cut, as a begin line that long is.
  const std::string longname(5000, 'n');
  std::string out;
  beginline begin;
  EXPECT_EQ(decodefile("Content-Type: a/b; name=\"" + longname +
                           "\"\nContent-Transfer-Encoding: base64\n\nYWJj\n",
                       method::none, out, begin)
                .code,
            status::done);
  EXPECT_TRUE(begin.truncated);
  EXPECT_LE(begin.name.size(), namekeep);
  // Multiparts inside each other past the depth kept: the deepest boundaries are not known,
  // the outer ones still are.
  std::string deep = "Content-Type: multipart/mixed; boundary=b0\n\n";
  for (int i = 1; i < 40; ++i)
    deep += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
            std::to_string(i) + "\n\n";
  deep += "--b3\n" + t::mail::attachment("a/b", "; name=x", "xyz") + "--b3--\n";
  const auto got = entriesof(deep);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, status::done);
  EXPECT_EQ(got[0].bytes, "xyz");
}

}  // namespace
}  // namespace vorn::codec::mime
