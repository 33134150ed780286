// Messages sent in fragments (message/partial, RFC 2046 5.2.2): the fragments gathered by
// their id in any order, in one input, a mailbox or several inputs, the message joined and its
// attachment decoded or listed; a fragment that never came fails the message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"
#include "mimemail.hpp"

namespace vorn::testing {
namespace {

// The message inside the fragments, after the RFC's example: fields of its own that the joined
// message drops (X-Weird-Header-1) and those it keeps, then the photo in base64.
std::string photomail(const std::string& bytes) {
  return "X-Weird-Header-1: Bar\nMessage-ID: <anotherid@foo.com>\nSubject: Photo\n"
         "MIME-Version: 1.0\nContent-type: image/jpeg; name=\"photo.jpg\"\n"
         "Content-transfer-encoding: base64\n\n" +
         mail::base64(bytes);
}

// `inner` cut between lines into n fragments of about as many lines each, each a mail of its
// own; only the last gives the total, and the parameters stand in another order in the second.
std::vector<std::string> fragments(const std::string& inner, size_t n,
                                   const std::string& id = "ABC@host.com") {
  std::vector<std::string> lines;
  for (size_t at = 0; at < inner.size();) {
    const size_t nl = inner.find('\n', at);
    lines.push_back(inner.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  std::vector<std::string> out;
  const size_t each = (lines.size() + n - 1) / n;
  for (size_t i = 1; i <= n; ++i) {
    const std::string number = "number=" + std::to_string(i);
    const std::string total = i == n ? "; total=" + std::to_string(n) : "";
    const std::string params =
        i == 2 ? number + total + "; id=\"" + id + "\"" : "id=\"" + id + "\";\n  " + number + total;
    std::string text =
        "X-Weird-Header-1: Foo\nFrom: Bill@host.com\nTo: joe@otherhost.com\n"
        "Subject: Photo (part " +
        std::to_string(i) + " of " + std::to_string(n) + ")\nMessage-ID: <id" + std::to_string(i) +
        "@host.com>\nMIME-Version: 1.0\nContent-type: message/partial; " + params + "\n\n";
    for (size_t k = (i - 1) * each; k < std::min(lines.size(), i * each); ++k) text += lines[k];
    out.push_back(text);
  }
  return out;
}

runoptions umask022() {
  runoptions o;
  o.inchild = [] { ::umask(022); };
  return o;
}

enum class layout { oneinput, mailbox, files };

struct fragmentcase {
  size_t count;
  std::vector<size_t> order;  // the fragments the input holds, in this order
  layout where;
  std::string missing;  // what never came; empty when the message is whole
  bool dos = false;
};

TEST(partial, fragmentsinanyorderjoinordieasawhole) {
  const std::string bytes = randombytes(4000, 7);
  const std::string of = " of message ABC@host.com never came\n";
  const fragmentcase cases[] = {
      {2, {1, 2}, layout::oneinput, ""},
      {3, {3, 1, 2}, layout::mailbox, ""},
      {3, {2, 3, 1}, layout::mailbox, "", true},
      {4, {2, 4, 3, 1}, layout::files, ""},
      {3, {2, 3, 1}, layout::oneinput, ""},
      {3, {1, 3, 1, 2}, layout::files, ""},  // a fragment sent twice is read once
      {3, {3, 1}, layout::files, "fragment 2 of 3" + of},
      {4, {1, 4}, layout::mailbox, "fragments 2, 3 of 4" + of},
      {4, {4, 2}, layout::oneinput, "fragments 1, 3 of 4" + of},
      {3, {2, 1}, layout::files, "the last fragment" + of},
      {4, {1, 3}, layout::mailbox, "fragment 2 and the last" + of},
  };
  for (const fragmentcase& c : cases) {
    const std::vector<std::string> frags = fragments(photomail(bytes), c.count);
    for (const char letter : {'d', 't'}) {
      const std::string what = std::to_string(c.count) + " in " +
                               std::to_string(static_cast<int>(c.where)) + ", " + letter +
                               ", first " + std::to_string(c.order.front());
      scratch d;
      std::vector<std::string> args = {std::string("-") + letter};
      std::string text, first, hasone;
      for (const size_t i : c.order) {
        std::string f = c.dos ? mail::crlf(frags[i - 1]) : frags[i - 1];
        if (c.where == layout::files) {
          const std::string name = "f" + std::to_string(i) + ".eml";
          d.put(name, f);
          args.push_back(name);
          if (first.empty()) first = name;
          if (i == 1) hasone = name;
        } else if (c.where == layout::mailbox) {
          text += "From Bill@host.com Fri Mar 26 12:59:38 1993\n" + f + "\n";
        } else {
          text += (text.empty() ? "" : "\n") + f;
        }
      }
      if (c.where == layout::files) {
        args[0] += "m";
      } else {
        first = hasone = c.where == layout::mailbox ? "in.mbox" : "in.txt";
        d.put(first, text);
        args.push_back(first);
      }
      const std::set<std::string> inputs = d.files();
      const runresult r = runvorn(d.dir(), args, umask022());
      if (!c.missing.empty()) {
        EXPECT_EQ(r.code, 7) << what;
        EXPECT_EQ(r.err, "vorn: " + first + ": " + c.missing +
                             (letter == 'd' ? "Error in Encoded file.\n"
                                            : "No 'begin' marker was found in the input file.\n"))
            << what;
        EXPECT_EQ(r.out, letter == 'd'
                             ? ""
                             : "mode  size  method  state  name\n         0  0 files, 0 whole\n")
            << what;
        EXPECT_EQ(d.files(), inputs) << what;
        continue;
      }
      EXPECT_EQ(r.code, 0) << what;
      if (letter == 't') {
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.out,
                  "mode  size  method       state  name\n"
                  "0644  4000  MIME base64  whole  photo.jpg\n"
                  "      4000  1 file, 1 whole\n")
            << what;
        EXPECT_EQ(d.files(), inputs) << what;
        continue;
      }
      // With m every message goes to the error stream.
      const std::string said = "BASE64DECODING [" + hasone + "] to [photo.jpg]\n";
      EXPECT_EQ(r.out, c.where == layout::files ? "" : said) << what;
      EXPECT_EQ(r.err, c.where == layout::files ? said : "") << what;
      std::set<std::string> made = inputs;
      made.insert("photo.jpg");
      EXPECT_EQ(d.files(), made) << what;
      EXPECT_TRUE(d.get("photo.jpg") == bytes) << what;
    }
  }
}

// The joined message is read as any mail: its header fields are the first fragment's but those
// about content, then the inside message's content fields; a damaged line in it is told at the
// input line it came from.
TEST(partial, thejoinedmessageisreadasanymailwithitsinputlines) {
  const std::string bytes = randombytes(3000, 8);
  // The first fragment's own Content-Disposition would name the file, were it copied.
  std::vector<std::string> frags = fragments(photomail(bytes), 3);
  frags[0].insert(0, "Content-Disposition: attachment; filename=\"wrong.bin\"\n");
  const size_t at = frags[1].find("\n\n") + 2 + 77 * 3;  // the fourth line of its text
  std::string damaged = frags[1];
  damaged[at + 10] = '*';
  scratch d;
  d.put("a.eml", frags[0]);
  d.put("b.eml", damaged);
  d.put("c.eml", frags[2]);
  const runresult r = runvorn(d.dir(), {"-dm", "c.eml", "b.eml", "a.eml"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "");
  const std::string line = std::to_string(
      std::count(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
  EXPECT_EQ(r.err, "BASE64DECODING [a.eml] to [photo.jpg]\nvorn: b.eml:" + line +
                       ": character '*' (0x2A) is not of the encoding\nError in Encoded file.\n"
                       "vorn: photo.jpg: incomplete; what was decoded is kept in photo.jpg.part\n");
  EXPECT_FALSE(d.has("wrong.bin"));
}

// A joined multipart message: a text part whose own lines look like a header after an empty
// line and that holds a uuencoded file, then the photo; every file of it decoded with c.
TEST(partial, everyfileofajoinedmultipart) {
  const std::string photo = randombytes(3000, 11), notes = randombytes(1000, 12);
  scratch d;
  d.put("notes.bin", notes);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "--quiet", "notes.bin", "notes.uue"}).code, 0);
  const std::string uu = d.get("notes.uue");
  std::filesystem::remove(d / "notes.bin");
  std::filesystem::remove(d / "notes.uue");
  const std::string inner = mail::message(
      "multipart/mixed; boundary=\"BB\"",
      mail::multipart("BB", {mail::textpart("The notes, and the photo.\n\nNote: see below\n" + uu),
                             mail::attachment("image/jpeg", "; name=\"photo.jpg\"", photo)}));
  const std::vector<std::string> frags = fragments(inner, 3);
  d.put("in.txt", frags[2] + "\n" + frags[0] + "\n" + frags[1]);
  const runresult r = runvorn(d.dir(), {"-dc", "in.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "UUDECODING [in.txt] to [notes.bin]\nBASE64DECODING [in.txt] to [photo.jpg]\n");
  EXPECT_TRUE(d.get("notes.bin") == notes);
  EXPECT_TRUE(d.get("photo.jpg") == photo);
}

// A fragment that comes again with other text, or gives another total, fails its message.
TEST(partial, fragmentsthatdisagreefailtheirmessage) {
  const std::vector<std::string> frags = fragments(photomail(randombytes(2000, 9)), 3);
  std::string other = frags[1];
  other.back() = 'x';
  std::string totals = frags[0];
  totals.replace(totals.find("number=1"), 8, "number=1; total=4");
  const struct {
    std::vector<std::string> texts;
    size_t bad;  // the input that fails the message
    std::string why;
  } cases[] = {
      {{frags[1], frags[0], other, frags[2]},
       2,
       "fragment 2 of message ABC@host.com: it came before with other text"},
      {{frags[2], totals, frags[1]},
       1,
       "fragment 1 of message ABC@host.com: it gives 4 fragments, another gave 3"},
  };
  for (const auto& c : cases) {
    scratch d;
    std::vector<std::string> args = {"-dm"};
    std::string bad;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      std::string name = "f";
      name += std::to_string(i);
      name += ".eml";
      d.put(name, c.texts[i]);
      args.push_back(name);
      if (i == c.bad) bad = name;
    }
    const std::string& text = c.texts[c.bad];
    const std::string line = std::to_string(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find("\n\n")) + 1,
                   '\n') +
        1);
    const runresult r = runvorn(d.dir(), args);
    EXPECT_EQ(r.code, 7) << c.why;
    EXPECT_EQ(r.err, "vorn: " + bad + ":" + line + ": " + c.why + "\nError in Encoded file.\n");
    EXPECT_FALSE(d.has("photo.jpg"));
  }
}

// A message joined from fragments may be a fragment itself (RFC 2046 allows it): fragments of
// the outer message and the rest of the inner one, in any order.
TEST(partial, ajoinedmessagethatisafragmentisjoinedintheturn) {
  const std::string bytes = randombytes(3000, 10);
  const std::vector<std::string> inner = fragments(photomail(bytes), 2, "inner@host.com");
  const std::vector<std::string> outer = fragments(inner[0], 2, "outer@host.com");
  scratch d;
  d.put("o1.eml", outer[0]);
  d.put("o2.eml", outer[1]);
  d.put("i2.eml", inner[1]);
  const runresult r = runvorn(d.dir(), {"-dm", "o2.eml", "i2.eml", "o1.eml"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "BASE64DECODING [o1.eml] to [photo.jpg]\n");
  EXPECT_TRUE(d.get("photo.jpg") == bytes);
}

}  // namespace
}  // namespace vorn::testing
