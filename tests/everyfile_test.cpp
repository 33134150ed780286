// Inputs that hold several encoded files: with c every one of them is decoded in turn.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"

namespace vorn::testing {
namespace {

// Bodies written by hand from the alphabets, by method letter: "abc", "a" and "ab".
struct body {
  std::string bytes, u, q, x;
};
const body bodies[] = {
    {"abc", "#86)C\n \n", "#86)C\n`\n", "1MK7X\n+\n"},
    {"a", "!80  \n \n", "!80``\n`\n", "-ME++\n+\n"},
    {"ab", "\"86( \n \n", "\"86(`\n`\n", "0MK6+\n+\n"},
};

std::string file(char letter, const std::string& name, int which, bool withend = true) {
  const body& b = bodies[which];
  const std::string& text = letter == 'x' ? b.x : letter == 'q' ? b.q : b.u;
  return "begin 644 " + name + "\n" + text + (withend ? "end\n" : "");
}

const std::string between = "\n-- \nnext part:\n\n";
// A full-count line cut short (its missing characters read as zero), then the input ends.
const std::string broken = "begin 644 b\nM86)C86)C\n";

struct multicase {
  std::string name;
  std::string input;  // in.txt
  std::vector<std::string> args;
  int code;
  std::string out, err;
  std::map<std::string, std::string> files;  // besides in.txt, with their bytes
};

std::string progress(const char* method, const std::string& to) {
  return std::string(method) + " [in.txt] to [" + to + "]\n";
}

// clang-format off
// With c every message goes to the error stream: a begin line may send a file's data to
// standard output at any point.
const multicase multicases[] = {
    {"twofiles", file('u', "a", 0) + file('u', "b", 1), {"-duc", "in.txt"}, 0,
     "", progress("UUDECODING", "a") + progress("UUDECODING", "b"), {{"a", "abc"}, {"b", "a"}}},
    {"withoutconlythefirst", file('u', "a", 0) + file('u', "b", 1), {"-du", "in.txt"}, 0,
     progress("UUDECODING", "a"), "", {{"a", "abc"}}},
    {"threemixedmethodsfoundeach", "Hi,\n" + file('u', "a", 0) + between + file('x', "b", 1) + between + file('q', "c", 2) + "bye\n", {"-dc", "in.txt"}, 0,
     "", progress("UUDECODING", "a") + progress("XXDECODING", "b") + progress("UUDECODING", "c"), {{"a", "abc"}, {"b", "a"}, {"c", "ab"}}},
    {"brokensecondkeepsthefirst", file('u', "a", 0) + broken, {"-duc", "in.txt"}, 7,
     "", progress("UUDECODING", "a") + progress("UUDECODING", "b") + "vorn: in.txt:6: the body breaks off\nError in Encoded file.\nvorn: b: incomplete; what was decoded is kept in b.part\n",
     {{"a", "abc"}, {"b.part", "abcabc" + std::string(39, '\0')}}},
    // A file that fails is reported and the run goes on; its exit code is the run's.
    {"afailuredoesnotstoptherest", file('u', "a", 0) + file('u', "b", 1, false) + file('u', "c", 2), {"-duc", "in.txt"}, 4,
     "", progress("UUDECODING", "a") + progress("UUDECODING", "b") + "vorn: in.txt:8: the line after the body is not the end line\nNo 'end' marker was found in the input file.\n" + progress("UUDECODING", "c"),
     {{"a", "abc"}, {"b", "a"}, {"c", "ab"}}},
    {"allintooneoutfile", file('u', "a", 0) + file('x', "b", 1) + file('q', "c", 2), {"-dc", "in.txt", "all"}, 0,
     "", progress("UUDECODING", "all") + progress("XXDECODING", "all") + progress("UUDECODING", "all"), {{"all", "abcaab"}}},
    {"allontostandardoutput", file('u', "a", 0) + file('x', "b", 1), {"-dc", "in.txt", "-"}, 0,
     "abca", progress("UUDECODING", "-") + progress("XXDECODING", "-"), {}},
    {"methodletterappliestoall", file('u', "a", 0) + file('q', "b", 1), {"-dqc", "in.txt"}, 0,
     "", progress("UUDECODING", "a") + progress("UUDECODING", "b"), {{"a", "abc"}, {"b", "a"}}},
    {"base64amongthem", file('u', "a", 0) + between + "begin-base64 644 b\nYQ==\n====\n" + file('x', "c", 2), {"-dc", "in.txt"}, 0,
     "", progress("UUDECODING", "a") + progress("BASE64DECODING", "b") + progress("XXDECODING", "c"), {{"a", "abc"}, {"b", "a"}, {"c", "ab"}}},
    {"base64letterskipstheuuform", file('u', "a", 0) + "begin-base64 644 b\nYQ==\n====\n" + file('u', "c", 2), {"-dbc", "in.txt"}, 0,
     "", progress("BASE64DECODING", "b"), {{"b", "a"}}},
    {"nobeginlineatall", "just text\n", {"-dc", "in.txt"}, 3,
     "", "vorn: in.txt: 1 line read, not a begin line among them\nvorn: in.txt:1: no begin line\nNo 'begin' marker was found in the input file.\n", {}},
    // One name, one file: a later file of the same name takes NAME.1.
    {"twofilesofonename", file('u', "a", 0) + file('u', "a", 1), {"-dc", "in.txt"}, 0,
     "", progress("UUDECODING", "a") + "vorn: a: an earlier file of this input has that name; this one is written as a.1\n" + progress("UUDECODING", "a.1"),
     {{"a", "abc"}, {"a.1", "a"}}},
};
// clang-format on

void PrintTo(const multicase& c, std::ostream* os) {
  *os << c.name;
}

class everyfile : public ::testing::TestWithParam<multicase> {};

TEST_P(everyfile, row) {
  const multicase& c = GetParam();
  scratch d;
  d.put("in.txt", c.input);
  const runresult r = runvorn(d.dir(), c.args);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  std::set<std::string> names = {"in.txt"};
  for (const auto& [name, bytes] : c.files) {
    names.insert(name);
    EXPECT_EQ(d.get(name), bytes) << name;
  }
  EXPECT_EQ(d.files(), names);
}

INSTANTIATE_TEST_SUITE_P(rows, everyfile, ::testing::ValuesIn(multicases),
                         [](const auto& p) { return p.param.name; });

TEST(everyfile, protectskipsafilethatexistsandgoeson) {
  scratch d;
  d.put("in.txt", file('u', "a", 0) + file('u', "b", 1) + file('u', "c", 2));
  d.put("b", "precious");
  const runresult r = runvorn(d.dir(), {"-ducp", "in.txt"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, progress("UUDECODING", "a") + "vorn: b: exists; not overwritten\n" +
                       progress("UUDECODING", "c"));
  EXPECT_EQ(d.get("a"), "abc");
  EXPECT_EQ(d.get("b"), "precious");
  EXPECT_EQ(d.get("c"), "ab");
  EXPECT_EQ(d.files(), (std::set<std::string>{"in.txt", "a", "b", "c"}));
}

// With m the inputs are one text: the parts of a posting kept in several files join.
TEST(everyfile, severalinputsareonetext) {
  scratch d;
  const std::string whole = file('u', "a", 0) + file('x', "b", 1);
  const size_t cut = whole.find('\n', whole.find("begin 644 b")) + 1;
  d.put("part1", whole.substr(0, cut));
  d.put("part2", whole.substr(cut));
  const runresult r = runvorn(d.dir(), {"-dm", "part1", "part2"});
  EXPECT_EQ(r.code, 0);
  // The second file's begin line stands in the first input, its body in the second: the
  // status line names the input where the file starts.
  EXPECT_EQ(r.err, "UUDECODING [part1] to [a]\nXXDECODING [part1] to [b]\n");
  EXPECT_EQ(d.get("a"), "abc");
  EXPECT_EQ(d.get("b"), "a");
  // An input that cannot be opened is reported, and the others are read.
  const runresult missing = runvorn(d.dir(), {"-dm", "nothere", "part1", "part2"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.substr(0, 9), "nothere: ");
}

// With several inputs every message names the input where the thing stands, with that
// input's own line numbers: the status line the input of the begin line, a gap and a failure
// the input they are in.
TEST(everyfile, messagesnametheinputandlinewherethethingis) {
  scratch d;
  const std::string bytes = randombytes(1800, 5);
  d.put("c.bin", bytes);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "--quiet", "c.bin", "c.uue"}).code, 0);
  fs::remove(d / "c.bin");
  const std::string uu = d.get("c.uue");
  size_t cut = 0;
  for (int i = 0; i < 21; ++i) cut = uu.find('\n', cut) + 1;
  d.put("p0", "hello\nthere\n");
  d.put("p1", "junk\n" + uu.substr(0, cut));
  d.put("p2", "\nSubject: part 2\n\n" + uu.substr(cut));
  runresult r = runvorn(d.dir(), {"-dm", "p0", "p1", "p2"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "UUDECODING [p1] to [c.bin]\n"
            "vorn: p2: lines 1 to 3 skipped between the parts of the file\n");
  EXPECT_TRUE(d.get("c.bin") == bytes);
  std::string damaged = uu.substr(cut);
  damaged.insert(
      damaged.find('\n', damaged.find('\n', damaged.find('\n', damaged.find('\n') + 1) + 1) + 1) +
          2,
      "\x7f");
  d.put("p2", "\nSubject: part 2\n\n" + damaged);
  r = runvorn(d.dir(), {"-dm", "p0", "p1", "p2"});
  EXPECT_EQ(r.code, 7);
  EXPECT_NE(r.err.find("vorn: p2:8: character 0x7F is not of the encoding\n"), std::string::npos)
      << r.err;
}

// Each input starts a line of its own: a mail whose last line has no newline does not swallow
// the next mail's first line, its "From " line.
TEST(everyfile, aninputthatdoesnotenditslinedoesnotjointhenext) {
  scratch d;
  const std::string head = "Content-Transfer-Encoding: base64\n\n";
  d.put("mon.eml", "From a@b Mon\nFrom: a\nContent-Type: a/b; name=a.zip\n" + head + "YWJj");
  d.put("tue.eml", "From c@d Tue\nFrom: c\nContent-Type: a/b; name=b.zip\n" + head + "ZGVm\n");
  const runresult r = runvorn(d.dir(), {"-dm", "--quiet", "mon.eml", "tue.eml"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(d.get("a.zip"), "abc");
  EXPECT_EQ(d.get("b.zip"), "def");
}

TEST(everyfile, severalinputsencodedeachtoitsname) {
  scratch d;
  d.put("a.bin", "abc");
  d.put("b.bin", "a");
  const runresult r = runvorn(d.dir(), {"-eum", "a.bin", "nothere", "b.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "UUENCODING [a.bin] to [a.UUE]\nnothere: No such file or directory\n"
            "UUENCODING [b.bin] to [b.UUE]\n");
  EXPECT_EQ(d.get("a.UUE"), "begin 644 a.bin\n#86)C\n \nend\n");
  EXPECT_EQ(d.get("b.UUE"), "begin 644 b.bin\n!80  \n \nend\n");
}

// An outfile that holds an encoded file is an input given in its place: never written over.
TEST(everyfile, anencodedoutfileisrefused) {
  scratch d;
  d.put("a.uue", file('u', "a", 0));
  d.put("b.uue", file('u', "b", 1));
  const runresult r = runvorn(d.dir(), {"-d", "a.uue", "b.uue"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.err,
            "vorn: b.uue: holds an encoded file and is not written over; to decode several inputs, "
            "give the letter m\n");
  EXPECT_EQ(d.get("b.uue"), file('u', "b", 1));
}

// A glob of two names gives the second as the outfile: whatever vorn would find to decode in
// it (a begin line however far in, a MIME part, a part line, body lines of a posting) keeps it
// from being written over, and an encode never writes over data that is not encoded text.
TEST(everyfile, asecondnameofaglobisnevertakenforanoutfile) {
  const std::string mail =
      "From: a\nContent-Type: application/zip; name=t.zip\nContent-Transfer-Encoding: "
      "base64\n\nYWJj\n";
  std::string far(100 * 1024, 'x');
  for (size_t i = 70; i < far.size(); i += 71) far[i] = '\n';
  far += "\n" + file('u', "b", 1);
  std::string body;  // the middle of a posting: body lines and nothing else
  for (int i = 0; i < 5; ++i) body += "M" + std::string(60, 'A') + "\n";
  const std::string part = "~vorn part 2 of 2, bytes 3 to 6 of 6, uu: x\n#86)C\n \nend\n";
  const std::string binary = std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + "photo";
  // yEnc text: bytes below 0x20 all through it, as binary data has.
  const std::string yenc =
      "=ybegin line=128 size=14 name=y\n\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0e\x0f\x10\x11\x12\n"
      "=yend size=14\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string second;
    int code;
    std::string err;
  } rows[] = {
      {"mail", {"-d", "first", "second"}, mail, 5, "vorn: second: holds an encoded file"},
      {"far", {"-d", "first", "second"}, far, 5, "vorn: second: holds an encoded file"},
      {"posting",
       {"-d", "first", "second"},
       "Subject: x (2/3)\n\n" + body,
       5,
       "vorn: second: holds"},
      {"part", {"-dc", "first", "second"}, part, 5, "vorn: second: holds an encoded file"},
      {"photo",
       {"-eu", "first", "second"},
       binary,
       5,
       "vorn: second is not an encoded file and is not written over; with the letter m every name "
       "is "
       "an input\n"},
      // What an outfile may hold: text that is not encoded for a decode, encoded text for an
      // encode, nothing at all.
      {"yenc", {"-d", "first", "second"}, yenc, 5, "vorn: second: holds an encoded file"},
      {"notes", {"-d", "first", "second"}, "some notes\n", 0, ""},
      {"old text", {"-eu", "first", "second"}, file('u', "old", 2), 0, ""},
      {"old yenc", {"-ey", "first", "second"}, yenc, 0, ""},
      {"empty", {"-eu", "first", "second"}, "", 0, ""},
  };
  for (const auto& row : rows) {
    scratch d;
    d.put("first", row.args[0] == "-eu" ? "abc" : file('u', "a", 0));
    d.put("second", row.second);
    const runresult r = runvorn(d.dir(), row.args);
    EXPECT_EQ(r.code, row.code) << row.name << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << row.name;
    if (row.code != 0) {
      EXPECT_TRUE(d.get("second") == row.second) << row.name;
    }
  }
}

// A yes after the analysis decodes every file as -dc would: the method found for each one.
// The first file has a full line, so that the analysis can tell its method.
TEST(everyfile, analysisthenyesfindsthemethodofeachfile) {
  const std::string zeros(45, '\0');
  scratch d;
  d.put("in.txt", "begin 644 a\nM" + std::string(60, '`') + "\n`\nend\nbegin 644 b\nh" +
                      std::string(60, '+') + "\n+\nend\nbegin-base64 644 c\nYWI=\n====\n");
  runoptions o;
  o.input = "y";
  const runresult r = runvorn(d.dir(), {"-ac", "in.txt"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(d.get("a"), zeros);
  EXPECT_EQ(d.get("b"), zeros);
  EXPECT_EQ(d.get("c"), "ab");
  EXPECT_EQ(d.files(), (std::set<std::string>{"in.txt", "a", "b", "c"}));
}

// What a hostile or unlucky digest must not do: a begin line naming another input, a broken
// file swallowing the next, a failure emptying a shared outfile, a .part written over.
TEST(everyfile, afilenamedafteraninputneverreplacesit) {
  scratch d;
  d.put("a.uue", file('u', "b.uue", 0));
  d.put("b.uue", file('u', "c", 1));
  const runresult r = runvorn(d.dir(), {"-dm", "a.uue", "b.uue"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("vorn: b.uue: is an input of this run; it is left untouched\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(d.get("b.uue"), file('u', "c", 1));
  EXPECT_EQ(d.get("c"), "a");
}

TEST(everyfile, abrokenfileneverswallowsthenextone) {
  scratch d;
  d.put("in.txt", "begin 644 a\nM86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n" +
                      file('u', "b", 1));
  const runresult r = runvorn(d.dir(), {"-dc", "in.txt"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(d.get("b"), "a");
  EXPECT_TRUE(d.has("a.part"));
  EXPECT_FALSE(d.has("a"));
}

TEST(everyfile, afailedfilekeepsthesharedoutfile) {
  scratch d;
  d.put("in.txt", file('u', "a", 0) + "begin 644 x\nM" + std::string(60, '~') + "\n`\nend\n" +
                      file('u', "c", 2));
  const runresult r = runvorn(d.dir(), {"-dc", "in.txt", "out"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(d.get("out"), "abcab");
}

TEST(everyfile, apartfileneverreplacesanother) {
  scratch d;
  d.put("in.txt", "begin 644 a\n#86)C\n");
  d.put("a.part", "kept");
  const runresult r = runvorn(d.dir(), {"-d", "in.txt"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(d.get("a.part"), "kept");
  EXPECT_EQ(d.get("a.part.1"), "abc");
}

TEST(everyfile, twoinputsofonederivednamekeepboth) {
  scratch d;
  d.put("photo.jpg", "abc");
  d.put("photo.png", "a");
  const runresult r = runvorn(d.dir(), {"-eum", "--quiet", "photo.jpg", "photo.png"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.err,
      "vorn: photo.UUE: an earlier input of this run was written there; this one is written as "
      "photo.UUE.1\n");
  EXPECT_EQ(d.get("photo.UUE"), "begin 644 photo.jpg\n#86)C\n \nend\n");
  EXPECT_EQ(d.get("photo.UUE.1"), "begin 644 photo.png\n!80  \n \nend\n");
}

}  // namespace
}  // namespace vorn::testing
