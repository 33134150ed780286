// The tool on files as mail and archives deliver them: what it says, what it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"

namespace vorn::testing {
namespace {

// The file `bytes` encoded by the tool under the name photo.jpg, as lines.
std::vector<std::string> encodedlines(const std::string& bytes, char letter) {
  scratch d;
  d.put("photo.jpg", bytes);
  runvorn(d.dir(), {std::string("-e") + letter, "photo.jpg", "enc"});
  std::vector<std::string> lines;
  const std::string text = d.get("enc");
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

TEST(mail, asplitpostingdecodesandsayswhatitskipped) {
  const std::string bytes = randombytes(45 * 30, 1);
  const auto lines = encodedlines(bytes, 'u');
  const std::string posting = "Subject: photo.jpg (1/2)\n\n" + joined(lines, 0, 16) +
                              "\n-- \nposter\n\nSubject: photo.jpg (2/2)\n\n" +
                              joined(lines, 16, lines.size());
  scratch d;
  d.put("posting.txt", posting);
  const runresult r = runvorn(d.dir(), {"-d", "posting.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "UUDECODING [posting.txt] to [photo.jpg]\n");
  EXPECT_EQ(r.err, "vorn: posting.txt: lines 19 to 24 skipped between the parts of the file\n");
  EXPECT_TRUE(d.get("photo.jpg") == bytes);
}

TEST(mail, abadcharacterisnamedwithitsline) {
  scratch d;
  d.put("in.txt", "begin 644 abc\n#86)C\n#8~)C\n \nend\n");
  const runresult r = runvorn(d.dir(), {"-du", "in.txt"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "UUDECODING [in.txt] to [abc]\n");
  EXPECT_EQ(r.err,
            "vorn: in.txt:3: character '~' (0x7E) is not of the encoding\nError in Encoded file.\n"
            "vorn: abc: incomplete; what was decoded is kept in abc.part\n");
}

TEST(mail, abrokenbodyneverreplacesthefilethatstoodthere) {
  const std::string bytes = randombytes(2000, 2);
  const auto uu = encodedlines(bytes, 'u');
  const auto b64 = encodedlines(bytes, 'b');
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"base64 cut before its end line", joined(b64, 0, b64.size() / 2), {"-d"}, 4},
      {"xx forced on uu", joined(uu, 0, uu.size()), {"-dx"}, 7},
      {"uu cut after a full line", joined(uu, 0, 10), {"-du"}, 7},
      {"uu cut and a signature", joined(uu, 0, 10) + "\n-- \nme\n", {"-d"}, 7},
  };
  for (const auto& c : cases) {
    scratch d;
    d.put("photo.jpg", "the good copy");
    d.put("in.txt", c.text);
    std::vector<std::string> args = c.args;
    args.push_back("in.txt");
    const runresult r = runvorn(d.dir(), args);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(d.get("photo.jpg"), "the good copy") << c.name;
    // What was decoded, if anything, stands beside it.
    std::set<std::string> files = d.files();
    files.erase("photo.jpg.part");
    EXPECT_EQ(files, (std::set<std::string>{"in.txt", "photo.jpg"})) << c.name;
  }
}

TEST(mail, abeginlinewithoutanamedecodesintoanameofitsown) {
  scratch d;
  d.put("in.txt", "begin 644\n#86)C\n \nend\n");
  d.put("unnamed", "taken");
  const runresult r = runvorn(d.dir(), {"-d", "in.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "UUDECODING [in.txt] to [unnamed.1]\n");
  EXPECT_EQ(r.err, "vorn: the begin line names no file; it is decoded into unnamed.1.\n");
  EXPECT_EQ(d.get("unnamed.1"), "abc");
  EXPECT_EQ(d.get("unnamed"), "taken");
}

TEST(mail, aquotedreplyandaprosebeginlinedecode) {
  const std::string bytes = randombytes(500, 3);
  std::string reply = "On Monday you wrote:\n> begin 644 is how it starts, see below\n>\n";
  for (const auto& l : encodedlines(bytes, 'x')) reply += "> " + l + "\n";
  reply += "\nThanks.\n";
  scratch d;
  d.put("reply.txt", reply);
  const runresult r = runvorn(d.dir(), {"-d", "reply.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "XXDECODING [reply.txt] to [photo.jpg]\n");
  EXPECT_TRUE(d.get("photo.jpg") == bytes);
}

TEST(mail, theanalysisfindsthemethodasthedecodedoes) {
  // A body of one short line: its first line tells nothing, its lines tell UU.
  scratch d;
  d.put("in.txt", "begin 644 abc\n#86)C\nend\n");
  runoptions o;
  o.input = "y";
  const runresult r = runvorn(d.dir(), {"-a", "in.txt"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      "Encoded filename is: abc\nUUENCODING Detected.  (Use: -du to decode)\n"
      "Do you want to decode now? (Y to proceed, N to quit):\nUUDECODING [in.txt] to [abc]\n");
  EXPECT_EQ(d.get("abc"), "abc");
}

}  // namespace
}  // namespace vorn::testing
