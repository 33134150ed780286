// Files posted in numbered pieces, one article each, as news readers saved them: put in order
// wherever they stand, checked for pieces that never came or came twice, and listed once.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace vorn::testing
