// Files posted in numbered pieces, one article each, as news readers saved them: put in order
// wherever they stand, checked for pieces that never came or came twice, and listed once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"

namespace vorn::testing {
namespace {

// How an article numbers its piece: in its Subject field, or by a gap line before the piece.
enum class numbering { paren, bracket, partof, bare, capital, cuthere, gapline };
// Which pieces come, in what order: 0 is a second copy of piece 2 with one character changed.
// The first piece first is written out as it comes, so the pieces after it are checked against
// what was written: the rest backwards, and the changed copy after the first two (of two, the
// file is then whole and the copy not read).
enum class order { inorder, shuffled, missing, doubled, doubledother, firstthenback, otherlater };
// Where the articles stand: one after the other in one input, in a mailbox, or a file each.
enum class where { oneinput, mbox, files };

struct postingcase {
  numbering form;
  size_t pieces;
  order o;
  where w;
};

std::string subjectof(numbering form, size_t i, size_t n) {
  const std::string k = std::to_string(i), of = std::to_string(n);
  switch (form) {
    case numbering::paren: return "Subject: photo.jpg (" + k + "/" + of + ")";
    case numbering::bracket: return "Subject: [" + k + "/" + of + "] photo.jpg";
    case numbering::partof: return "Subject: photo.jpg - part " + k + " of " + of;
    case numbering::bare: return "Subject: photo.jpg " + k + "/" + of;
    case numbering::capital: return "SUBJECT: Part " + k + " of " + of;
    case numbering::cuthere:
    case numbering::gapline: return "Subject: photo.jpg";
  }
  return "";
}

std::string gaplineof(numbering form, size_t i, size_t n) {
  const std::string k = std::to_string(i), of = std::to_string(n);
  if (form == numbering::cuthere) return "--- cut here: part " + k + "/" + of + " ---\n";
  if (form == numbering::gapline) return "part " + k + " of " + of + "\n";
  return "";
}

struct posting {
  std::string bytes;
  std::vector<std::string> articles;  // piece i at i - 1; the changed copy of piece 2 last
};

// `bytes` uuencoded by the tool as photo.jpg, cut after whole lines into n pieces, each in an
// article with headers, words before it and a signature after it.
posting postingof(const postingcase& c) {
  posting p;
  p.bytes = randombytes(45 * 60 + 11, static_cast<unsigned>(c.pieces));
  scratch d;
  d.put("photo.jpg", p.bytes);
  runvorn(d.dir(), {"-eu", "photo.jpg", "enc"});
  const std::string text = d.get("enc");
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  const size_t per = lines.size() / c.pieces;
  for (size_t i = 1; i <= c.pieces + 1; ++i) {
    const size_t piece = i <= c.pieces ? i : 2;
    std::string body;
    const size_t last = piece == c.pieces ? lines.size() : piece * per;
    for (size_t k = (piece - 1) * per; k < last; ++k) body += lines[k];
    if (i > c.pieces) {
      // Still a body line, with other bytes.
      const size_t at = body.find("\nM") + 10;
      body[at] = body[at] == '!' ? '"' : '!';
    }
    p.articles.push_back("From: poster@example.org\nNewsgroups: alt.binaries.pictures\n" +
                         subjectof(c.form, piece, c.pieces) +
                         "\nDate: 1 Jan 2027\n\nHere is a piece of it.\n\n" +
                         gaplineof(c.form, piece, c.pieces) + body + "\n-- \nposter\n");
  }
  return p;
}

std::vector<size_t> piecesin(order o, size_t n) {
  std::vector<size_t> list;
  for (size_t i = 1; i <= n; ++i) list.push_back(i);
  switch (o) {
    case order::inorder: break;
    case order::shuffled: list = {n}, list.push_back(1); break;
    case order::missing: list.erase(list.begin() + 1); break;
    case order::doubled: list.insert(list.begin() + 1, 2); break;
    // The changed copy before the file is whole, so the second one is seen.
    case order::doubledother:
      list.erase(list.begin() + 1), list.insert(list.begin(), {0, 2});
      break;
    case order::firstthenback: std::reverse(list.begin() + 1, list.end()); break;
    case order::otherlater: list.insert(list.begin() + 2, 0);
  }
  if (o == order::shuffled)
    for (size_t i = n; i-- > 2;) list.push_back(i);
  return list;
}

class postings : public ::testing::TestWithParam<postingcase> {};

TEST_P(postings, joininorderwhereverthepiecesstand) {
  const postingcase& c = GetParam();
  const posting p = postingof(c);
  scratch d;
  std::vector<std::string> names;
  std::string all;
  for (size_t i : piecesin(c.o, c.pieces)) {
    const std::string& article = p.articles[i == 0 ? c.pieces : i - 1];
    if (c.w == where::files) {
      names.push_back("post" + std::to_string(names.size() + 1) + ".txt");
      d.put(names.back(), article);
    } else {
      all += (c.w == where::mbox ? "From poster Fri Jan  1 12:00:00 2027\n" : "") + article + "\n";
    }
  }
  if (c.w != where::files) d.put("in.txt", all), names = {"in.txt"};
  const std::string n = std::to_string(c.pieces);
  const bool whole = c.o == order::inorder || c.o == order::shuffled || c.o == order::doubled ||
                     c.o == order::firstthenback || (c.o == order::otherlater && c.pieces == 2);
  // Gap lines and a subject without the name leave the pieces unnamed until the first comes.
  const bool named =
      c.o == order::otherlater || (c.form != numbering::capital && c.form != numbering::cuthere &&
                                   c.form != numbering::gapline);
  std::string why;
  if (c.o == order::missing) why = "part 2 of " + n + " never came";
  if (c.o == order::doubledother || (c.o == order::otherlater && !whole))
    why = "part 2 of " + n + (named ? " of photo.jpg" : "") + ": it came before with other bytes";
  for (const char* run : {"-d", "-t"}) {
    SCOPED_TRACE(run);
    std::vector<std::string> args = {std::string(run) + (c.w == where::files ? "m" : "")};
    args.insert(args.end(), names.begin(), names.end());
    const runresult r = runvorn(d.dir(), args);
    EXPECT_EQ(r.code, whole ? 0 : 7) << r.err;
    if (std::string(run) == "-d") {
      EXPECT_EQ(d.has("photo.jpg"), whole);
      if (whole) {
        EXPECT_TRUE(d.get("photo.jpg") == p.bytes);
      }
      EXPECT_FALSE(d.has("photo.jpg.part"));
      EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
      if (!whole) {
        EXPECT_NE(r.err.find("Error in Encoded file.\n"), std::string::npos);
      }
    } else {
      // One row, "UU in N parts", whole or with what is wrong.
      const std::string row = "  UU in " + n + " parts  " + (whole ? "whole" : "");
      EXPECT_NE(r.out.find(row), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(why), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(whole ? "1 file, 1 whole" : "1 file, 0 whole"), std::string::npos)
          << r.out;
    }
  }
}

// Every numbering form with every order, in 2 to 5 pieces, in each of the three places.
std::vector<postingcase> cases() {
  std::vector<postingcase> rows;
  size_t k = 0;
  for (numbering form : {numbering::paren, numbering::bracket, numbering::partof, numbering::bare,
                         numbering::capital, numbering::cuthere, numbering::gapline})
    for (order o : {order::inorder, order::shuffled, order::missing, order::doubled,
                    order::doubledother, order::firstthenback, order::otherlater}) {
      rows.push_back({form, 2 + k % 4, o, static_cast<where>(k % 3)});
      ++k;
    }
  return rows;
}

std::string nameof(const ::testing::TestParamInfo<postingcase>& row) {
  const char* forms[] = {"paren", "bracket", "partof", "bare", "capital", "cuthere", "gapline"};
  const char* orders[] = {"inorder",      "shuffled",      "missing",   "doubled",
                          "doubledother", "firstthenback", "otherlater"};
  const char* places[] = {"oneinput", "mbox", "files"};
  const postingcase& c = row.param;
  return std::string(forms[static_cast<int>(c.form)]) + "_" + std::to_string(c.pieces) + "_" +
         orders[static_cast<int>(c.o)] + "_" + places[static_cast<int>(c.w)];
}

INSTANTIATE_TEST_SUITE_P(rows, postings, ::testing::ValuesIn(cases()), nameof);

// Numbers that number no pieces: a subject counting whole files (the last number counts the
// pieces), dates and words, a header quoted in a letter, and a numbered subject over a MIME
// attachment. Each file is decoded as before, and listed as any file.
TEST(postings, numbersthatnumbernopiecesleavefilesasthey) {
  scratch e;
  e.put("photo.jpg", randombytes(45 * 4 + 7, 9));
  runvorn(e.dir(), {"-eu", "photo.jpg", "enc"});
  const std::string uu = e.get("enc");
  const std::string b64 =
      "Content-Type: application/octet-stream; name=\"photo.jpg\"\n"
      "Content-Transfer-Encoding: base64\n\n" +
      std::string("YWJj\n");
  const struct {
    const char* name;
    std::string text;
    const char* method;
  } rows[] = {
      {"filesnumbered", "From: a\nSubject: [1/3] - photo.jpg (1/1)\n\n" + uu, "UU "},
      {"firstofseveralwhole", "From: a\nSubject: photo.jpg [1/3]\n\n" + uu, "UU "},
      {"date", "From: a\nSubject: minutes of 2/3/2027\n\n" + uu, "UU "},
      {"words", "Dear all,\nthis is part 2 of 3 of the story:\npart 2 of 3\n\n" + uu, "UU "},
      {"quoted", "> From: b\n> Subject: photo.jpg (2/2)\n\n" + uu, "UU "},
      {"mime",
       "From: a\nSubject: photo.jpg (1/2)\nMIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n" +
           b64 + "--b--\n",
       "MIME base64 "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    scratch d;
    d.put("in.txt", row.text);
    const runresult r = runvorn(d.dir(), {"-d", "in.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(d.get("photo.jpg") == (row.method[0] == 'U' ? e.get("photo.jpg") : "abc"));
    const runresult t = runvorn(d.dir(), {"-t", "in.txt"});
    EXPECT_EQ(t.code, 0) << t.out;
    EXPECT_NE(t.out.find("  " + std::string(row.method) + " "), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("1 file, 1 whole"), std::string::npos) << t.out;
  }
}

// The uuencoded text of `bytes` as photo.jpg, cut into articles by its lines: article i holds
// cut[i - 1] lines of it (the first with the begin line), the last all that is left. Article 0
// is a copy of article `changed` with one body character changed.
std::vector<std::string> linecut(const std::string& bytes, const std::vector<size_t>& cut,
                                 size_t changed = 0) {
  scratch d;
  d.put("photo.jpg", bytes);
  runvorn(d.dir(), {"-eu", "photo.jpg", "enc"});
  std::istringstream text(d.get("enc"));
  std::vector<std::string> bodies(cut.size() + 1);
  size_t piece = 0, lines = 0;
  for (std::string line; std::getline(text, line); ++lines) {
    if (piece + 1 < bodies.size() && lines == cut[piece]) ++piece, lines = 0;
    bodies[piece] += line + "\n";
  }
  const std::string n = std::to_string(bodies.size());
  std::vector<std::string> articles = {""};
  for (size_t i = 1; i <= bodies.size(); ++i)
    articles.push_back("From: poster@example.org\nSubject: photo.jpg (" + std::to_string(i) + "/" +
                       n + ")\n\n" + bodies[i - 1] + "\n-- \nposter\n");
  if (changed != 0) {
    articles[0] = articles[changed];
    const size_t at = articles[0].find("\nM") + 10;
    articles[0][at] = articles[0][at] == '!' ? '"' : '!';
  }
  return articles;
}

// A shuffled posting waits where its output is made, each piece at the place its number gives
// while the middle pieces are alike and the first a line shorter; a first piece of another
// size, a middle piece shorter or longer, a piece missing or twice, leave the file as the
// pieces in order would make it, or fail it as they would, over a file standing there.
TEST(postings, shuffledpiecesofanysizejoinastheywouldinorder) {
  const std::string bytes = randombytes(45 * 100 + 7, 30);
  const struct {
    const char* name;
    std::vector<size_t> cut;  // the lines of each piece but the last
    std::vector<size_t> order;
    size_t changed;  // the piece article 0 is a changed copy of
    int code;
    std::string why;
  } rows[] = {
      {"firstalineshortlate", {20, 20, 20, 20, 20}, {3, 5, 2, 4, 1, 6}, 0, 0, ""},
      {"firstaslarge", {21, 20, 20, 20, 20}, {4, 2, 6, 3, 1, 5}, 0, 0, ""},
      {"firstsmaller", {15, 20, 20, 20, 20}, {5, 3, 6, 2, 1, 4}, 0, 0, ""},
      {"firstlarger", {30, 20, 20, 20, 10}, {6, 4, 2, 1, 3, 5}, 0, 0, ""},
      {"firstbeforetheothers", {20, 20, 20, 20, 20}, {1, 4, 2, 6, 3, 5}, 0, 0, ""},
      {"middleshorter", {20, 20, 12, 20, 20}, {2, 6, 4, 3, 1, 5}, 0, 0, ""},
      {"middlelonger", {20, 20, 27, 20, 10}, {2, 6, 4, 3, 1, 5}, 0, 0, ""},
      {"middleunequalafterthefirstguess", {20, 14, 14, 20, 10}, {4, 2, 6, 3, 1, 5}, 0, 0, ""},
      {"missing", {20, 20, 20, 20, 20}, {3, 5, 2, 1, 6}, 0, 7, "part 4 of 6 never came"},
      {"doubled", {20, 20, 20, 20, 20}, {3, 5, 2, 5, 4, 1, 1, 6}, 0, 0, ""},
      {"doubledother",
       {20, 20, 20, 20, 20},
       {3, 5, 2, 0, 4, 1, 6},
       5,
       7,
       "part 5 of 6 of photo.jpg: it came before with other bytes"},
      {"firstdoubledother",
       {20, 20, 20, 20, 20},
       {3, 5, 1, 2, 0, 4, 6},
       1,
       7,
       "part 1 of 6 of photo.jpg: it came before with other bytes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> articles = linecut(bytes, row.cut, row.changed);
    std::string all;
    for (size_t i : row.order) all += articles[i];
    scratch d;
    d.put("in.txt", all);
    d.put("photo.jpg", "stood here");
    const runresult r = runvorn(d.dir(), {"-d", "in.txt"});
    EXPECT_EQ(r.code, row.code) << r.err;
    EXPECT_TRUE(d.get("photo.jpg") == (row.code == 0 ? bytes : "stood here"));
    EXPECT_EQ(d.files(), (std::set<std::string>{"in.txt", "photo.jpg"}));
    if (row.code == 0) {
      EXPECT_EQ(r.out, "UUDECODING [in.txt] to [photo.jpg]\n");
    } else {
      EXPECT_NE(r.err.find(row.why), std::string::npos) << r.err;
    }
  }
}

// Where the output is made takes no file without a name, or takes no more than a few bytes:
// the pieces wait in the spool as they would have, with the same end.
TEST(postings, shuffledpiecesthatcannotwaitwheretheoutputgoes) {
  const std::string bytes = randombytes(45 * 100 + 7, 31);
  const std::vector<std::string> articles = linecut(bytes, {20, 20, 20, 20, 20});
  std::string all;
  for (size_t i : {3u, 5u, 2u, 4u, 1u, 6u}) all += articles[i];
  {
    SCOPED_TRACE("a file size limit");
    scratch d;
    d.put("in.txt", all);
    d.put("photo.jpg", "stood here");
    runoptions o;
    o.inchild = filesizelimit(1000);
    const runresult r = runvorn(d.dir(), {"-d", "in.txt"}, o);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "the spool of photo.jpg: File too large\n");
    EXPECT_EQ(d.get("photo.jpg"), "stood here");
    EXPECT_EQ(d.files(), (std::set<std::string>{"in.txt", "photo.jpg"}));
  }
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace on this machine";
  scratch d;
  d.put("in.txt", all);
  // The second file without a name the run makes is the one where the output goes.
  runoptions o;
  o.inchild = [] { ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); };
  o.wrapper = {"strace", "-qq", "-o", (d / "trace.txt").string(), "-e", "trace=openat"};
  ASSERT_EQ(runvorn(d.dir(), {"-d", "in.txt"}, o).code, 0);
  std::istringstream trace(d.get("trace.txt"));
  int calls = 0, when = 0, unnamed = 0;
  for (std::string line; std::getline(trace, line) && when == 0;) {
    if (line.rfind("openat(", 0) != 0) continue;
    ++calls;
    if (line.find("O_TMPFILE") != std::string::npos && ++unnamed == 2) when = calls;
  }
  ASSERT_GT(when, 0);
  fs::remove(d / "trace.txt"), fs::remove(d / "photo.jpg");
  o.wrapper = {"strace", "-qq",
               "-o",     "/dev/null",
               "-e",     "trace=openat",
               "-e",     "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(when)};
  const runresult r = runvorn(d.dir(), {"-d", "in.txt"}, o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(d.get("photo.jpg") == bytes);
  EXPECT_EQ(d.files(), (std::set<std::string>{"in.txt", "photo.jpg"}));
}

}  // namespace
}  // namespace vorn::testing
