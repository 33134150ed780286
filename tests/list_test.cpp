// The listing (letter t): one line per file of the input, nothing created, and the exit code
// a decode would end with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"
#include "mimemail.hpp"

namespace vorn::testing {
namespace {

// `bytes` encoded by the tool with method letter under `name`.
std::string encoded(const std::string& bytes, char letter, const std::string& name) {
  // The folder is new for each call, so two files of one digest can share a name. That name ends
  // up in the begin line.
  scratch d;
  d.put(name, bytes);
  runvorn(d.dir(), {std::string("-e") + letter, "--quiet", name, "enc"});
  return d.get("enc");
}

TEST(listing, adigestofwholefilesislistedinalignedcolumnswithitstotal) {
  scratch d;
  // Two files are called notes.txt, and the second is listed as notes.txt.1, the name a decode
  // would give it. The empty file still gets a row. The total is 100000 + 777 + 5 + 0 = 100782.
  d.put("digest.txt", "From: a\n\nhere they are\n" +
                          encoded(randombytes(100000, 1), 'u', "photo.jpg") + "-- \n" +
                          encoded(randombytes(777, 2), 'x', "notes.txt") +
                          encoded(randombytes(5, 3), 'b', "notes.txt") + encoded("", 'q', "empty"));
  // Taken before the run, so that the comparison at the end shows the listing created no file.
  const auto before = d.files();
  const runresult r = runvorn(d.dir(), {"-t", "digest.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "mode    size  method  state  name\n"
            "0644  100000  UU      whole  photo.jpg\n"
            "0644     777  XX      whole  notes.txt\n"
            "0644       5  base64  whole  notes.txt.1\n"
            "0644       0  UU      whole  empty\n"
            "      100782  4 files, 4 whole\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.files(), before);
}

// One text, read whole or cut at line boundaries into several inputs for m, gives the same
// listing and the same files: entries of every method, a MIME mail, and a file in parts
// shuffled with mail between them.
TEST(listing, aninputcutintoseveralgivesthesamefilesasonewhole) {
  scratch enc;
  enc.put("photo.jpg", randombytes(20000, 7));
  runvorn(enc.dir(), {"-ex", "--quiet", "--split=6k", "photo.jpg"});
  const std::string head = "From: a\nSubject: photo\n\n";
  const std::string text =
      head + encoded(randombytes(3000, 1), 'u', "a.bin") + head + enc.get("photo.XXE.003") +
      encoded(randombytes(200, 2), 'b', "b.bin") + head + enc.get("photo.XXE.001") +
      mail::message(
          "multipart/mixed; boundary=F",
          mail::multipart("F", {mail::attachment("a/b", "; name=m.bin", randombytes(500, 3))})) +
      "From x\n" + head + enc.get("photo.XXE.002") + "-- \nsig\n" +
      encoded(randombytes(45, 4), 'q', "c.bin") + enc.get("photo.XXE.005") + head +
      enc.get("photo.XXE.004");
  scratch whole;
  whole.put("in.txt", text);
  const runresult listed = runvorn(whole.dir(), {"-t", "in.txt"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  ASSERT_NE(listed.out.find("XX in parts  whole  photo.jpg"), std::string::npos) << listed.out;
  const runresult decoded = runvorn(whole.dir(), {"-dc", "--quiet", "in.txt"});
  ASSERT_EQ(decoded.code, 0) << decoded.err;
  const std::set<std::string> made = whole.files();
  std::vector<size_t> starts{0};
  for (size_t at = text.find('\n'); at + 1 < text.size(); at = text.find('\n', at + 1))
    starts.push_back(at + 1);
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // Two cuts at line starts chosen by the seed.
    const size_t a = starts[(seed * 7919) % starts.size()],
                 b = starts[(seed * 104729) % starts.size()];
    const size_t first = std::min(a, b), second = std::max(a, b);
    scratch pieces;
    pieces.put("1", text.substr(0, first));
    pieces.put("2", text.substr(first, second - first));
    pieces.put("3", text.substr(second));
    const runresult l = runvorn(pieces.dir(), {"-tm", "1", "2", "3"});
    EXPECT_EQ(l.code, 0) << seed << l.err;
    EXPECT_EQ(l.out, listed.out) << seed;
    const runresult d = runvorn(pieces.dir(), {"-dm", "--quiet", "1", "2", "3"});
    EXPECT_EQ(d.code, 0) << seed << d.err;
    for (const std::string& name : made) {
      if (name == "in.txt") continue;
      EXPECT_TRUE(pieces.get(name) == whole.get(name)) << seed << " " << name;
    }
    EXPECT_EQ(pieces.files().size(), made.size() + 2) << seed;
  }
}

// A name that would read as another on the terminal is shown escaped in the listing and in
// the decode's messages alike; the file is still created under the name it carries.
TEST(listing, anameturnedaroundbyadirectionmarkisshownescaped) {
  scratch d;
  const std::string name =
      "invoice\xe2\x80\xae"
      "fdp.exe";
  d.put("in.txt", "begin 644 " + name + "\n#86)C\n`\nend\n");
  const runresult l = runvorn(d.dir(), {"-t", "in.txt"});
  EXPECT_NE(l.out.find("whole  invoice\\342\\200\\256fdp.exe\n"), std::string::npos) << l.out;
  const runresult r = runvorn(d.dir(), {"-d", "in.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "UUDECODING [in.txt] to [invoice\\342\\200\\256fdp.exe]\n");
  EXPECT_EQ(d.get(name), "abc");
}

TEST(listing, abrokenfileislistedwithwhatiswrongandwhere) {
  const std::string uu = encoded(randombytes(4500, 4), 'u', "a.bin");
  scratch d;
  // The second copy breaks off in its 20th body line, which is decoded as far as it goes.
  const size_t cut = uu.find('\n') + 1 + 19 * 62 + 30;
  // The offset skips the begin line and 19 full lines of 62 characters (count, 60 data characters,
  // newline), then keeps 30 characters of the next.
  d.put("in.txt", uu + "\n" + uu.substr(0, cut) + "\n" + encoded("abc", 'x', "b.bin"));
  // A file of that name on disk does not alter the listed name; the suffix .1 comes from the
  // repetition within the input.
  d.put("a.bin", "stays");
  const runresult r = runvorn(d.dir(), {"-t", "in.txt"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out,
            "mode  size  method  state                             name\n"
            "0644  4500  UU      whole                             a.bin\n"
            "0644   900  UU      the body breaks off (in.txt:126)  a.bin.1\n"
            "0644     3  XX      whole                             b.bin\n"
            "      5403  3 files, 2 whole\n");
  EXPECT_EQ(d.get("a.bin"), "stays");
  EXPECT_FALSE(d.has("a.bin.1.part"));
}

// The first file that is not whole chooses the exit code, as in a decode.
TEST(listing, exitsasadecodewouldforthefirstfilethatisnotwhole) {
  struct row {
    std::string letters, input;
    int code;
    std::string state, err;
  } rows[] = {
      {"-t", "just text\n", 3, "", "No 'begin' marker was found in the input file.\n"},
      {"-t", "begin 644 a\n#86)C\n`\n", 4, "the line after the body is not the end line (in:3)",
       ""},
      {"-t", "begin-base64 644 a\nYWJj\n", 4, "the body ends before its end line (in:2)", ""},
      // The mode a decode gives: permission bits only.
      {"-t", "begin 7777 a\n#86)C\n`\nend\nbegin 6644 a\n#86)C\n", 7, "the body breaks off (in:6)",
       ""},
      {"-tu", "begin 644 a\n#8~)C\n`\nend\nbegin 644 b\n`\n", 7,
       "character '~' (0x7E) is not of the encoding (in:2)", ""},
      {"-t", "begin 644 a\n#8~)C\n`\nend\nbegin 644 b\n`\n", 7, "the body fits no method (in:1)",
       ""},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.input);
    scratch d;
    d.put("in", c.input);
    const runresult r = runvorn(d.dir(), {c.letters, "in"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    if (c.input.starts_with("begin 7777")) {
      // Cuts the output after the heading and the first row, by looking for the second newline.
      // Mode 7777 must appear there as 0777.
      EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1)),
                "mode  size  method  state                       name\n"
                "0777     3  UU      whole                       a");
    }
    if (c.state.empty()) {
      EXPECT_EQ(r.out, "mode  size  method  state  name\n         0  0 files, 0 whole\n");
    } else {
      // The spaces around the state tie the match to the start of a column and keep a longer line
      // number from passing.
      EXPECT_NE(r.out.find("  " + c.state + " "), std::string::npos) << r.out;
    }
    EXPECT_EQ(d.files(), std::set<std::string>{"in"});
  }
}

TEST(listing, severalinputsandstandardinput) {
  const std::string a = encoded("hello", 'u', "a.txt");
  scratch d;
  d.put("one", a);
  d.put("two", encoded("bye", 'b', "b.txt"));
  d.put("three", "begin 644 c.txt\n#86)C\n");
  // The missing input stands between good ones to show that reading goes on after it. The file in
  // the last input has no zero line or end line, which gives the 7.
  runresult r = runvorn(d.dir(), {"-tm", "one", "gone", "two", "three"});
  // As in a decode, the first file that fails chooses the code before an input that failed.
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.err, "gone: No such file or directory\n");
  // Lines are counted in the input they stand in, whichever inputs could not be opened.
  EXPECT_EQ(r.out,
            "mode  size  method  state                          name\n"
            "0644     5  UU      whole                          a.txt\n"
            "0644     3  base64  whole                          b.txt\n"
            "0644     3  UU      the body breaks off (three:2)  c.txt\n"
            "        11  3 files, 2 whole\n");
  runoptions o;
  o.input = a;
  r = runvorn(d.dir(), {"-t", "-"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("whole  a.txt\n"), std::string::npos);
  // A listing writes nothing, so a second name is a mistake, not an outfile.
  r = runvorn(d.dir(), {"-t", "one", "two"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, "");
}

TEST(listing, amailsattachmentsarelistedanditstextpartsarenot) {
  // Three parts: plain text, a base64 attachment, and a text part whose transfer encoding is
  // uuencode. The last is listed although its type is text/plain, because it holds an encoded
  // file.
  const std::string body = mail::multipart(
      "b1", {mail::textpart("see attached\n"),
             mail::attachment("application/octet-stream", "; name=\"r.bin\"", randombytes(100, 5)),
             mail::part("Content-Type: text/plain\nContent-Transfer-Encoding: x-uuencode\n",
                        encoded("abc", 'u', "u.txt"))});
  scratch d;
  d.put("mail.eml", mail::message("multipart/mixed; boundary=\"b1\"", body));
  runoptions o;
  // An attachment has no begin line to give a mode, so its mode follows the umask: 0666 without
  // 027 is 0640. The uuencoded file keeps the 0644 of its begin line. The umask is set in the
  // child, which leaves the test process as it was.
  o.inchild = [] { ::umask(027); };
  const runresult r = runvorn(d.dir(), {"-t", "mail.eml"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "mode  size  method       state  name\n"
            "0640   100  MIME base64  whole  r.bin\n"
            "0644     3  UU           whole  u.txt\n"
            "       103  2 files, 2 whole\n");
}

TEST(listing, afileinpartsislistedonceassembled) {
  scratch d;
  d.put("photo.jpg", randombytes(20000, 6));
  runvorn(d.dir(), {"-eu", "--quiet", "--split=4k", "photo.jpg", "photo.UUE"});
  // One digit is enough for k, since 20000 bytes split at 4k make seven parts.
  const auto part = [&](int k) { return d.get("photo.UUE.00" + std::to_string(k)); };
  // The parts are joined out of order, yet they must come out as one row with the full size.
  d.put("shuffled", part(3) + part(1) + part(7) + part(2) + part(5) + part(4) + part(6));
  runresult r = runvorn(d.dir(), {"-t", "shuffled"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "mode   size  method       state  name\n"
            "0644  20000  UU in parts  whole  photo.jpg\n"
            "      20000  1 file, 1 whole\n");
  // Without part 4 the size is that of the parts present: it held 65 lines of 45 bytes, 2925 in
  // all, and 20000 - 2925 = 17075. The file counts in the total but not as whole.
  d.put("short", part(1) + part(2) + part(3) + part(5) + part(6) + part(7));
  r = runvorn(d.dir(), {"-t", "short"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out,
            "mode   size  method       state                                     name\n"
            "0644  17075  UU in parts  short: photo.jpg: part 4 of 7 never came  photo.jpg\n"
            "      17075  1 file, 0 whole\n");
}

TEST(listing, alistingthatcannotbewrittenfails) {
  scratch d;
  d.put("in", encoded("hello", 'u', "a.txt"));
  runoptions o;
  o.brokenstdout = true;
  const runresult r = runvorn(d.dir(), {"-t", "in"}, o);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vorn::testing
