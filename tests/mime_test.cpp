// The tool on MIME mail: base64 attachments found in single-part and nested multipart
// messages, named by their header fields, written as new files are; text parts left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"
#include "mimemail.hpp"

namespace vorn::testing {
namespace {

// The input line (1 for the first) on which `what` first stands.
std::string lineof(const std::string& text, const std::string& what) {
  const auto at = static_cast<std::ptrdiff_t>(text.find(what));
  return std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
}

// The lines of a text that ends in a newline: the number of its last line.
std::string lastline(const std::string& text) {
  return std::to_string(std::count(text.begin(), text.end(), '\n'));
}

runoptions withumask(mode_t mask) {
  runoptions o;
  o.inchild = [mask] { ::umask(mask); };
  return o;
}

TEST(mime, anattachmentisanewfileofitsnameandthemodeofanewfile) {
  const std::string bytes = randombytes(5000, 1);
  const std::string eml =
      "From: a@example.org\nSubject: report\nMIME-Version: 1.0\n"
      "content-type: application/pdf;\n\tNAME=\"report.pdf\"\n"
      "CONTENT-TRANSFER-ENCODING: Base64\n\n" +
      mail::base64(bytes, 72);
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    scratch d;
    d.put("mail.eml", eml);
    const runresult r = runvorn(d.dir(), {"-d", "mail.eml"}, withumask(mask));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "BASE64DECODING [mail.eml] to [report.pdf]\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(d.get("report.pdf") == bytes);
    EXPECT_EQ(d.mode("report.pdf"), 0666u & ~mask);
  }
}

// multipart/mixed inside multipart/alternative, with text parts around the attachments.
std::string nestedmail(const std::string& a, const std::string& b) {
  return mail::message(
      "multipart/alternative; boundary=\"=_outer\"",
      mail::multipart(
          "=_outer",
          {mail::textpart("See the pictures.\n"),
           mail::part("Content-Type: multipart/mixed;\n  boundary=\"=_inner\"\n",
                      mail::multipart("=_inner",
                                      {mail::part("Content-Type: text/html; charset=utf-8\n"
                                                  "Content-Transfer-Encoding: base64\n",
                                                  mail::base64("<p>See the pictures.</p>\n")),
                                       mail::attachment("image/png", "", a) + "\n",
                                       mail::part("Content-Type: image/jpeg\nContent-Disposition: "
                                                  "attachment; filename=\"b.jpg\"\n"
                                                  "Content-Transfer-Encoding: base64\n",
                                                  mail::base64(b, 64))}))}));
}

TEST(mime, everyattachmentofnestedmultipartsinturn) {
  const std::string a = randombytes(3000, 2), b = randombytes(57 * 20, 3);
  const std::string eml = nestedmail(a, b);
  for (const bool dos : {false, true}) {
    scratch d;
    d.put("mail.eml", dos ? mail::crlf(eml) : eml);
    const runresult r = runvorn(d.dir(), {"-dc", "mail.eml"});
    EXPECT_EQ(r.code, 0) << dos;
    EXPECT_EQ(r.out, "") << dos;
    EXPECT_EQ(r.err,
              "vorn: the MIME part names no file; it is decoded into unnamed.\n"
              "BASE64DECODING [mail.eml] to [unnamed]\nBASE64DECODING [mail.eml] to [b.jpg]\n")
        << dos;
    // The text parts are the mail's own text, not files.
    EXPECT_EQ(d.files(), (std::set<std::string>{"mail.eml", "unnamed", "b.jpg"})) << dos;
    EXPECT_TRUE(d.get("unnamed") == a) << dos;
    EXPECT_TRUE(d.get("b.jpg") == b) << dos;
  }
}

TEST(mime, thenamesthefieldsgive) {
  const struct {
    std::string fields, created, shown;
  } cases[] = {
      {"Content-Type: image/png; name=\"type.png\"\nContent-Disposition: attachment; "
       "filename=\"disposition.png\"\n",
       "disposition.png", "disposition.png"},
      {"Content-Type: text/plain; name=\"=?UTF-8?B?4oKs?= =?UTF-8?Q?_rate.txt?=\"\n",
       "\xE2\x82\xAC rate.txt", "\xE2\x82\xAC rate.txt"},
      {"Content-Disposition: attachment;\n filename=\"=?ISO-8859-1?Q?caf=E9.txt?=\"\n",
       "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"Content-Disposition: attachment; filename*=utf-8''%E2%82%AC.txt\n", "\xE2\x82\xAC.txt",
       "\xE2\x82\xAC.txt"},
      {"Content-Disposition: attachment;\n filename*0*=iso-8859-1'fr'd%E9j%E0;\n"
       " filename*1=\" vu.txt\"\n",
       "d\xC3\xA9j\xC3\xA0 vu.txt", "d\xC3\xA9j\xC3\xA0 vu.txt"},
      // Outside input: a file here, never a folder; a control byte never reaches the screen.
      {"Content-Type: application/x; name=\"../../etc/passwd\"\n", "passwd", "passwd"},
      {"Content-Disposition: attachment; filename=\"=?UTF-8?Q?a=1B[2Jb?=\"\n", "a\x1B[2Jb",
       "a\\033[2Jb"},
      {"Content-Disposition: attachment; filename=\"=?UTF-8?Q?a=C2=9B2Jb?=\"\n",
       "a\xC2\x9B"
       "2Jb",
       "a\\302\\2332Jb"},
      // The sender's name never sends the data to the user's terminal.
      {"Content-Type: application/x; name=\"-\"\n", "-", "-"},
      {"Content-Type: application/x; name=\"/dev/stdout\"\n", "stdout", "stdout"},
  };
  for (const auto& c : cases) {
    scratch d;
    d.put("mail.eml", c.fields + "Content-Transfer-Encoding: base64\n\nYWJj\n");
    const runresult r = runvorn(d.dir(), {"-d", "mail.eml"});
    EXPECT_EQ(r.code, 0) << c.created;
    EXPECT_EQ(d.get(c.created), "abc") << c.created;
    EXPECT_EQ(r.out, "BASE64DECODING [mail.eml] to [" + c.shown + "]\n") << c.created;
  }
}

TEST(mime, abrokenpartneverreplacesthefilethatstoodthere) {
  // 2001 bytes: the last line has no padding to tell the part was whole.
  const std::string a = randombytes(2001, 4);
  const std::string part = mail::attachment("image/png", "; name=\"photo.png\"", a);
  std::string bad = mail::message("multipart/mixed; boundary=b", mail::multipart("b", {part}));
  bad[bad.find("photo.png") + 500] = '*';
  const std::string unclosed =
      mail::message("multipart/mixed; boundary=b", mail::multipart("b", {part}, false));
  const struct {
    std::string name, text;
    int code;
    std::string err;
  } cases[] = {
      {"a bad character", bad, 7,
       "vorn: mail.eml:" + lineof(bad, "*") +
           ": character '*' (0x2A) is not of the encoding\nError in Encoded file.\n"},
      {"no closing boundary", unclosed, 4,
       "vorn: mail.eml:" + lastline(unclosed) +
           ": the part ends before its boundary line\nNo 'end' marker was found in the input "
           "file.\n"},
  };
  for (const auto& c : cases) {
    scratch d;
    d.put("photo.png", "the good copy");
    d.put("mail.eml", c.text);
    const runresult r = runvorn(d.dir(), {"-d", "mail.eml"});
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.out, "BASE64DECODING [mail.eml] to [photo.png]\n") << c.name;
    EXPECT_EQ(r.err,
              c.err + "vorn: photo.png: incomplete; what was decoded is kept in photo.png.part\n")
        << c.name;
    EXPECT_EQ(d.get("photo.png"), "the good copy") << c.name;
    const std::string kept = d.get("photo.png.part");
    EXPECT_TRUE(kept.size() <= a.size() && a.compare(0, kept.size(), kept) == 0) << c.name;
  }
}

TEST(mime, auuencodedpartandthebase64partsaroundit) {
  const std::string u = randombytes(700, 5), b = randombytes(300, 6);
  scratch enc;
  enc.put("u.bin", u);
  runvorn(enc.dir(), {"-eu", "u.bin", "u.uue"});
  // The begin line is found in the part, whatever its transfer encoding says; the boundary
  // after its end line leaves the next part to be found.
  for (const char* encoding : {"x-uuencode", "X-UUE", "7bit"}) {
    const std::string eml = mail::message(
        "multipart/mixed; boundary=b",
        mail::multipart("b", {mail::textpart("Two files.\n"),
                              mail::part("Content-Type: application/octet-stream; name=u.bin\n"
                                         "Content-Transfer-Encoding: " +
                                             std::string(encoding) + "\n",
                                         enc.get("u.uue")),
                              mail::attachment("application/zip", "; name=b.zip", b)}));
    for (const std::string options : {"-dc", "-dcu"}) {
      const std::string what = options + " " + encoding;
      scratch d;
      d.put("mail.eml", eml);
      const runresult r = runvorn(d.dir(), {options, "mail.eml"});
      const bool uuonly = options == "-dcu";
      EXPECT_EQ(r.code, 0) << what;
      EXPECT_EQ(r.err, uuonly ? "UUDECODING [mail.eml] to [u.bin]\n"
                              : "UUDECODING [mail.eml] to [u.bin]\n"
                                "BASE64DECODING [mail.eml] to [b.zip]\n")
          << what;
      EXPECT_TRUE(d.get("u.bin") == u) << what;
      EXPECT_EQ(d.has("b.zip"), !uuonly) << what;
      if (!uuonly) {
        EXPECT_TRUE(d.get("b.zip") == b) << what;
      }
    }
  }
}

TEST(mime, mailwithonlytextisnoencodedfile) {
  const std::string eml = mail::message(
      "multipart/alternative; boundary=b",
      mail::multipart("b", {mail::part("Content-Type: text/plain; charset=utf-8\n"
                                       "Content-Transfer-Encoding: base64\n",
                                       mail::base64("Gr\xC3\xBC\xC3\x9F"
                                                    "e\n")),
                            mail::part("Content-Type: text/html\nContent-Transfer-Encoding: "
                                       "quoted-printable\n",
                                       "<p>Gr=C3=BC=C3=9Fe</p>\n")}));
  scratch d;
  d.put("mail.eml", eml);
  const runresult r = runvorn(d.dir(), {"-d", "mail.eml"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "vorn: mail.eml: " + lastline(eml) +
                       " lines read, not a begin line among them\nvorn: mail.eml:" + lastline(eml) +
                       ": no begin line\nNo 'begin' marker was found in the input file.\n");
  EXPECT_EQ(d.files(), std::set<std::string>{"mail.eml"});
}

TEST(mime, thelettersthatfindbase64andtheonesthatdonot) {
  const std::string eml = mail::message(
      "multipart/mixed; boundary=b",
      mail::multipart("b", {mail::attachment("application/zip", "; name=x.zip", "xyz")}));
  const struct {
    const char* options;
    int code;
  } cases[] = {{"-d", 0}, {"-db", 0}, {"-du", 3}, {"-dx", 3}};
  for (const auto& c : cases) {
    scratch d;
    d.put("mail.eml", eml);
    const runresult r = runvorn(d.dir(), {c.options, "mail.eml"});
    EXPECT_EQ(r.code, c.code) << c.options;
    EXPECT_EQ(d.has("x.zip"), c.code == 0) << c.options;
  }
}

TEST(mime, amailboxofmessages) {
  const std::string a = randombytes(400, 7), b = randombytes(500, 8);
  const std::string mbox =
      "From a@example.org Mon Dec 22 10:00:00 2026\n" +
      mail::message("application/zip; name=a.zip\nContent-Transfer-Encoding: base64",
                    mail::base64(a)) +
      "\nFrom b@example.org Mon Dec 22 11:00:00 2026\n" +
      mail::message("multipart/mixed; boundary=\"x\"",
                    mail::multipart("x", {mail::attachment("application/zip", "; name=b.zip", b)}));
  scratch d;
  d.put("mbox", mbox);
  const runresult r = runvorn(d.dir(), {"-dc", "mbox"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "BASE64DECODING [mbox] to [a.zip]\nBASE64DECODING [mbox] to [b.zip]\n");
  EXPECT_TRUE(d.get("a.zip") == a);
  EXPECT_TRUE(d.get("b.zip") == b);
}

TEST(mime, afromlinerightafteramessagesendstartsthenext) {
  // The first message ends in text with no empty line after it, as many mailboxes have it.
  const std::string a = randombytes(400, 12), b = randombytes(500, 13);
  const std::string mbox =
      "From a@example.org Mon Dec 22 10:00:00 2026\n" +
      mail::message(
          "multipart/mixed; boundary=\"x\"",
          mail::multipart("x", {mail::attachment("application/zip", "; name=a.zip", a)})) +
      "regards\nFrom b@example.org Mon Dec 22 11:00:00 2026\n" +
      mail::message("application/zip; name=b.zip\nContent-Transfer-Encoding: base64",
                    mail::base64(b));
  scratch d;
  d.put("mbox", mbox);
  const runresult r = runvorn(d.dir(), {"-dc", "mbox"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "BASE64DECODING [mbox] to [a.zip]\nBASE64DECODING [mbox] to [b.zip]\n");
  EXPECT_TRUE(d.get("b.zip") == b);
}

TEST(mime, mailfilesreadoneaftertheother) {
  const std::string a = randombytes(400, 10), b = randombytes(500, 11);
  scratch d;
  d.put("a.eml", mail::message("application/zip; name=a.zip\nContent-Transfer-Encoding: base64",
                               mail::base64(a)) +
                     "\n");
  d.put("b.eml", mail::message("application/zip; name=b.zip\nContent-Transfer-Encoding: base64",
                               mail::base64(b)));
  const runresult r = runvorn(d.dir(), {"-dm", "a.eml", "b.eml"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "BASE64DECODING [a.eml] to [a.zip]\nBASE64DECODING [b.eml] to [b.zip]\n");
  EXPECT_TRUE(d.get("a.zip") == a);
  EXPECT_TRUE(d.get("b.zip") == b);
}

TEST(mime, theanalysistellsamimepartanditsdecodefollows) {
  const std::string a = randombytes(1000, 9);
  scratch d;
  d.put("mail.eml", nestedmail(a, "b"));
  runoptions o;
  o.input = "y";
  const runresult r = runvorn(d.dir(), {"-a", "mail.eml"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Encoded filename is: unnamed\nMIME BASE64 Detected.  (Use: -db to decode)\n"
            "Do you want to decode now? (Y to proceed, N to quit):\n"
            "BASE64DECODING [mail.eml] to [unnamed]\n");
  EXPECT_EQ(r.err, "vorn: the MIME part names no file; it is decoded into unnamed.\n");
  EXPECT_TRUE(d.get("unnamed") == a);
  EXPECT_FALSE(d.has("b.jpg"));
}

// With "unnamed" taken the analysis names the file the decode then makes, as the listing does.
TEST(mime, theanalysisnamesthefreenamethedecodegives) {
  const std::string a = randombytes(1000, 9);
  scratch d;
  d.put("mail.eml", nestedmail(a, "b"));
  d.put("unnamed", "precious");
  runoptions o;
  o.input = "y";
  const runresult r = runvorn(d.dir(), {"-a", "mail.eml"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Encoded filename is: unnamed.1\nMIME BASE64 Detected.  (Use: -db to decode)\n"
            "Do you want to decode now? (Y to proceed, N to quit):\n"
            "BASE64DECODING [mail.eml] to [unnamed.1]\n");
  EXPECT_EQ(r.err, "vorn: the MIME part names no file; it is decoded into unnamed.1.\n");
  EXPECT_TRUE(d.get("unnamed.1") == a);
  EXPECT_EQ(d.get("unnamed"), "precious");
  const runresult listed = runvorn(d.dir(), {"-t", "mail.eml"});
  EXPECT_NE(listed.out.find("unnamed.2\n"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace vorn::testing
