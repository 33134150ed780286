// Files encoded in parts for mail (--split) and joined again, in order or not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"

namespace vorn::testing {
namespace {

struct methodcase {
  char letter;
  const char* extension;
  size_t linelength;  // a full body line with its newline
};
const methodcase methods[] = {
    {'u', ".UUE", 62}, {'q', ".UUE", 62}, {'x', ".XXE", 62}, {'b', ".B64", 77}};

// The part files of `out` in the folder, in their order.
std::vector<std::string> partsof(const scratch& d, const std::string& out) {
  std::vector<std::string> names;
  for (const auto& f : d.files())
    if (f.starts_with(out + ".")) names.push_back(f);
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const scratch& d, const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += d.get(n);
  return text;
}

// Standard input holding `text`, through a pipe when asked.
runoptions fed(const std::string& text, bool pipe = false) {
  runoptions o;
  o.input = text;
  o.pipeinput = pipe;
  return o;
}

std::string firstline(const std::string& text) {
  return text.substr(0, text.find('\n') + 1);
}

class sizes : public ::testing::TestWithParam<methodcase> {};

// Sizes over a whole line length: every part boundary falls at every place relative to the
// lines, the last data line and the end line included, and every join gives the file back.
TEST_P(sizes, everycutjoinsbycatbymandshuffled) {
  const methodcase m = GetParam();
  const std::string bytes = randombytes(9000 + 17, 5);
  const std::string out = std::string("photo") + m.extension;
  std::mt19937 shuffler(7);
  for (size_t size = 4096; size <= 4096 + m.linelength; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    scratch d;
    d.put("photo.jpg", bytes);
    const runresult e = runvorn(d.dir(), {std::string("-e") + m.letter, "--quiet",
                                          "--split=" + std::to_string(size), "photo.jpg"});
    ASSERT_EQ(e.code, 0) << e.err;
    const std::vector<std::string> parts = partsof(d, out);
    ASSERT_GE(parts.size(), 3u);
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string text = d.get(parts[i]);
      EXPECT_LE(text.size(), size) << parts[i];
      EXPECT_TRUE(text.starts_with("~vorn part " + std::to_string(i + 1) + " of " +
                                   std::to_string(parts.size()) + ", bytes "))
          << firstline(text);
      EXPECT_EQ(parts[i], out + "." + std::string(i < 9 ? "00" : "0") + std::to_string(i + 1));
    }
    const std::string endline = m.letter == 'b' ? "\n====\n" : "\nend\n";
    EXPECT_TRUE(d.get(parts.back()).ends_with(endline));
    EXPECT_NE(
        d.get(parts.front())
            .find(m.letter == 'b' ? "\nbegin-base64 644 photo.jpg\n" : "\nbegin 644 photo.jpg\n"),
        std::string::npos);

    std::vector<std::string> shuffled = parts;
    std::shuffle(shuffled.begin(), shuffled.end(), shuffler);
    for (const auto& order : {parts, shuffled}) {
      scratch o;
      const runresult r = runvorn(o.dir(), {"-d", "-"}, fed(joined(d, order)));
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");  // no part line is reported as lines skipped
      EXPECT_TRUE(o.get("photo.jpg") == bytes);
    }
    std::vector<std::string> args = {"-dm"};
    for (const auto& p : shuffled) args.push_back((d / p).string());
    scratch o;
    const runresult r = runvorn(o.dir(), args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(o.get("photo.jpg") == bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(methods, sizes, ::testing::ValuesIn(methods),
                         [](const auto& row) { return std::string(1, row.param.letter); });

// A scratch folder holding photo.jpg (random bytes) and its parts photo.UUE.001 ... at 4k.
struct splitfixture {
  std::string bytes = randombytes(20000, 9);
  scratch d;
  std::vector<std::string> parts;
  explicit splitfixture(char letter = 'u', const std::string& extension = ".UUE") {
    d.put("photo.jpg", bytes);
    runvorn(d.dir(), {std::string("-e") + letter, "--quiet", "--split=4k", "photo.jpg"});
    parts = partsof(d, "photo" + extension);
  }
  std::string text(const std::vector<size_t>& order) const {
    std::string t;
    for (size_t i : order) t += d.get(parts[i]);
    return t;
  }
  std::string all() const { return joined(d, parts); }
};

TEST(split, standardoutputcarriesthepartsoneafteranother) {
  splitfixture f;
  const runresult r = runvorn(f.d.dir(), {"-eu", "--split=4k", "photo.jpg", "-"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "UUENCODING [photo.jpg] to [-]\n");
  EXPECT_EQ(f.parts.size(), 7u);
  EXPECT_TRUE(r.out == f.all());
}

TEST(split, astreamisspooledsothecountisright) {
  splitfixture f('b', ".B64");
  scratch o;
  const runresult r =
      runvorn(o.dir(), {"-eb", "--split=4k", "--name=photo.jpg", "--mode=644", "-", "out.B64"},
              fed(f.bytes, true));
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> parts = partsof(o, "out.B64");
  ASSERT_EQ(parts.size(), f.parts.size());
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(o.get(parts[i]), f.d.get(f.parts[i]));
}

TEST(split, severalinputseachintheirownparts) {
  scratch d;
  d.put("a.bin", randombytes(9000, 1));
  d.put("b.bin", randombytes(5000, 2));
  const runresult r = runvorn(d.dir(), {"-exm", "--quiet", "--split=4k", "a.bin", "b.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(partsof(d, "a.XXE").size(), 4u);
  EXPECT_EQ(partsof(d, "b.XXE").size(), 2u);
  // Both files in one input, their parts mixed: c decodes each.
  const std::string text = d.get("b.XXE.002") + d.get("a.XXE.003") + d.get("a.XXE.001") +
                           d.get("b.XXE.001") + d.get("a.XXE.004") + d.get("a.XXE.002");
  scratch o;
  const runresult j = runvorn(o.dir(), {"-dc", "--quiet", "-"}, fed(text));
  EXPECT_EQ(j.code, 0) << j.err;
  EXPECT_TRUE(o.get("a.bin") == d.get("a.bin"));
  EXPECT_TRUE(o.get("b.bin") == d.get("b.bin"));
  // Without c only the first file the input reaches.
  scratch first;
  const runresult k = runvorn(first.dir(), {"-d", "--quiet", "-"}, fed(text));
  EXPECT_EQ(k.code, 0) << k.err;
  EXPECT_EQ(first.files(), std::set<std::string>{"b.bin"});
}

TEST(split, pwithanexistingpartwritesnothing) {
  splitfixture f;
  for (const auto& p : f.parts) std::filesystem::remove(f.d / p);
  f.d.put("photo.UUE.003", "mine");
  const runresult r = runvorn(f.d.dir(), {"-eup", "--split=4k", "photo.jpg"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(f.d.files(), (std::set<std::string>{"photo.jpg", "photo.UUE.003"}));
  EXPECT_EQ(f.d.get("photo.UUE.003"), "mine");
  // Without p the parts are written over, whatever stands there.
  EXPECT_EQ(runvorn(f.d.dir(), {"-eu", "--split=4k", "photo.jpg"}).code, 0);
  EXPECT_EQ(partsof(f.d, "photo.UUE").size(), 7u);
}

// Inputs that are not whole: nothing takes the name, and the message says what is wrong.
struct brokencase {
  const char* name;
  std::function<std::string(const splitfixture&)> input;
  int code;
  std::string err;
};

class broken : public ::testing::TestWithParam<brokencase> {};

TEST_P(broken, leavesnothingunderthename) {
  const brokencase& c = GetParam();
  splitfixture f;
  scratch o;
  o.put("photo.jpg", "stood here");
  const runresult r = runvorn(o.dir(), {"-d", "-"}, fed(c.input(f)));
  EXPECT_EQ(r.code, c.code);
  // A file whose first part comes first is announced as it begins, as any decoded file is.
  if (!r.out.empty()) {
    EXPECT_EQ(r.out, "UUDECODING [-] to [photo.jpg]\n");
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(o.files(), std::set<std::string>{"photo.jpg"});
  EXPECT_EQ(o.get("photo.jpg"), "stood here");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    rows, broken,
    ::testing::Values(
        brokencase{"apartnevercame",
                   [](const splitfixture& f) {
                     return f.text({4, 0, 1, 5, 2, 6});
                   },
                   7, "vorn: -: photo.jpg: part 4 of 7 never came\nError in Encoded file.\n"},
        brokencase{
            "partsnevercame",
            [](const splitfixture& f) {
              return f.text({1, 2, 3});
            },
            7, "vorn: -: photo.jpg: parts 1, 5, 6, 7 of 7 never came\nError in Encoded file.\n"},
        brokencase{
            "apartclaimingtobeninthofseven",
            [](const splitfixture& f) { return replaced(f.all(), "part 3 of 7", "part 9 of 7"); },
            7, "vorn: -:133: the part line is damaged\nError in Encoded file.\n"},
        brokencase{
            "anoffsetpasttheothers",
            [](const splitfixture& f) {
              return replaced(f.text({0, 2, 1, 3, 4, 5, 6}), "bytes 5805 to 8730",
                              "bytes 5806 to 8731");
            },
            7,
            "vorn: -:133: part 2 of 7 of photo.jpg: its bytes do not follow on from the other "
            "parts\nError in Encoded file.\n"},
        brokencase{
            "apartcutshort",
            [](const splitfixture& f) {
              std::string text = f.all();
              return text.erase(text.find("~vorn part 3") - 62, 62);
            },
            7,
            "vorn: -:67: part 2 of 7 of photo.jpg: its body breaks off\nError in Encoded file.\n"},
        brokencase{"aduplicatewithotherbytes",
                   [](const splitfixture& f) {
                     std::string dup = f.d.get(f.parts[2]);
                     dup[dup.find("\nM") + 5] ^= 1;
                     return f.text({0, 1, 2}) + dup + f.text({3, 4, 5, 6});
                   },
                   7,
                   "vorn: -:199: part 3 of 7 of photo.jpg: it came before with other bytes\n"
                   "Error in Encoded file.\n"},
        brokencase{
            "thelastpartwithoutitsendline",
            [](const splitfixture& f) {
              std::string text = f.text({6, 0, 1, 2, 3, 4, 5});
              return text.erase(text.find("\nend\n") + 1, 4);
            },
            4,
            "vorn: -:1: part 7 of 7 of photo.jpg: the line after the body is not the end line\n"
            "No 'end' marker was found in the input file.\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Parts whose first comes last wait where the file is made, each at its place: the file that
// takes the name is theirs as it is, with the begin line's mode, over what stood there (or not,
// under p), and nothing else is left in the folder.
TEST(split, partsoutoforderbecomethefilewheretheywait) {
  scratch d;
  const std::string bytes = randombytes(20000, 3);
  d.put("photo.jpg", bytes);
  runvorn(d.dir(), {"-eu", "--quiet", "--split=4k", "--mode=750", "photo.jpg"});
  std::vector<std::string> parts = partsof(d, "photo.UUE");
  std::reverse(parts.begin(), parts.end());
  for (const char* run : {"-d", "-dp"}) {
    SCOPED_TRACE(run);
    scratch o;
    o.put("photo.jpg", "stood here");
    const runresult r = runvorn(o.dir(), {run, "-"}, fed(joined(d, parts)));
    const bool kept = std::string(run) == "-dp";
    EXPECT_EQ(r.code, kept ? 6 : 0) << r.err;
    EXPECT_TRUE(o.get("photo.jpg") == (kept ? "stood here" : bytes));
    if (!kept) {
      EXPECT_EQ(o.mode("photo.jpg"), 0750u);
    }
    EXPECT_EQ(o.files(), std::set<std::string>{"photo.jpg"});
  }
}

// Each part in a mail of its own, as a mailbox holds them: in order, and shuffled with one
// part twice. No part line and no mail between the parts is reported as lines skipped.
TEST(split, partsinmailsinorderorshuffledwithaduplicate) {
  for (const methodcase& m : methods) {
    SCOPED_TRACE(std::string(1, m.letter));
    splitfixture f(m.letter, m.extension);
    std::vector<size_t> inorder(f.parts.size());
    for (size_t i = 0; i < inorder.size(); ++i) inorder[i] = i;
    std::vector<size_t> shuffled = {3, 1, 0, 6, 5, 1, 2, 4};
    ASSERT_EQ(f.parts.size(), 7u);
    for (const auto& order : {inorder, shuffled}) {
      std::string text;
      for (size_t i : order) {
        text += "From someone\nMIME-Version: 1.0\nSubject: photo.jpg (" + std::to_string(i + 1) +
                "/7)\n\n" + f.d.get(f.parts[i]) + "-- \nsomeone\n\n";
      }
      scratch o;
      const runresult r = runvorn(o.dir(), {"-d", "-"}, fed(text));
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, std::string(m.letter == 'b'   ? "BASE64"
                                   : m.letter == 'x' ? "XX"
                                                     : "UU") +
                           "DECODING [-] to [photo.jpg]\n");
      EXPECT_TRUE(o.get("photo.jpg") == f.bytes);
    }
  }
}

TEST(split, filesbetweenthepartsaredecodedwithc) {
  splitfixture f('x', ".XXE");
  scratch d;
  d.put("a.txt", "first");
  d.put("z.txt", "last");
  runvorn(d.dir(), {"-eu", "a.txt", "a.UUE"});
  runvorn(d.dir(), {"-eb", "z.txt", "z.B64"});
  const std::string text =
      d.get("a.UUE") + f.text({2, 0, 6, 5}) + d.get("z.B64") + f.text({1, 4, 3});
  scratch o;
  const runresult r = runvorn(o.dir(), {"-dc", "--quiet", "-"}, fed(text));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(o.files(), (std::set<std::string>{"a.txt", "photo.jpg", "z.txt"}));
  EXPECT_TRUE(o.get("photo.jpg") == f.bytes);
  EXPECT_EQ(o.get("z.txt"), "last");
}

// Files that wait for parts hold no descriptor each: 1,100 of them before a genuine posting,
// under a limit of 256 open files, and the genuine one is still made.
TEST(split, manyfileswaitingforpartsholdnodescriptors) {
  splitfixture f('u', ".UUE");
  std::string text;
  for (int i = 0; i < 1100; ++i) {
    const std::string name = "bogus" + std::to_string(i);
    text +=
        "~vorn part 1 of 2, bytes 0 to 3 of 6, uu: " + name + "\nbegin 644 " + name + "\n#86)C\n";
  }
  text += f.all();
  runoptions o = fed(text);
  o.inchild = [] {
    const struct rlimit lim = {256, 256};
    ::setrlimit(RLIMIT_NOFILE, &lim);
  };
  scratch out;
  const runresult r = runvorn(out.dir(), {"-dc", "--quiet", "-"}, o);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.err.find("Too many open files"), std::string::npos);
  EXPECT_NE(r.err.find("bogus1099: part 2 of 2 never came"), std::string::npos);
  EXPECT_TRUE(out.get("photo.jpg") == f.bytes);
  EXPECT_EQ(out.files(), (std::set<std::string>{"photo.jpg"}));
}

// A signal during a long split encode removes every part written so far, and the part names
// keep what they held; every signal that can be caught does.
TEST(split, asignalleavesnopartsbehind) {
  scratch d;
  d.put("big", randombytes(8 * 1024 * 1024, 11));
  d.put("big.UUE.0001", "stays");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(d.dir().c_str()) != 0) ::_exit(126);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execl(VORN_BINARY, VORN_BINARY, "-eu", "--quiet", "--split=4k", "big", nullptr);
      ::_exit(127);
    }
    // Once a few parts wait under their own names.
    bool staged = false;
    for (int i = 0; i < 20000 && !staged; ++i) {
      size_t n = 0;
      for (const auto& e : fs::directory_iterator(d.dir()))
        n += e.path().filename().string().find(".vorn-") != std::string::npos ? size_t{1} : 0;
      staged = n >= 3;
      if (!staged) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!staged) GTEST_SKIP() << "the run ended before parts could be seen";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_EQ(d.files(), (std::set<std::string>{"big", "big.UUE.0001"})) << sig;
    EXPECT_EQ(d.get("big.UUE.0001"), "stays");
  }
}

struct sizecase {
  const char* option;
  int code;
};

class sizeoption : public ::testing::TestWithParam<sizecase> {};

TEST_P(sizeoption, isreadexactly) {
  scratch d;
  d.put("in.bin", "abc");
  const runresult r = runvorn(d.dir(), {"-eu", "--quiet", GetParam().option, "in.bin"});
  EXPECT_EQ(r.code, GetParam().code);
  if (r.code == 0) {
    EXPECT_EQ(d.files(), (std::set<std::string>{"in.bin", "in.UUE.001"}));
  } else {
    EXPECT_EQ(r.err,
              "vorn: --split takes a size of at least 4k (k, M, G count 1024s; kB, MB, GB 1000s), "
              "as in --split=950kB\n");
    EXPECT_EQ(d.files(), std::set<std::string>{"in.bin"});
  }
}

INSTANTIATE_TEST_SUITE_P(rows, sizeoption,
                         ::testing::Values(sizecase{"--split=4k", 0}, sizecase{"--split=4096", 0},
                                           sizecase{"--split=1M", 0}, sizecase{"--split=4095", 5},
                                           sizecase{"--split=3k", 5}, sizecase{"--split=", 5},
                                           sizecase{"--split=k", 5}, sizecase{"--split=4K", 0},
                                           sizecase{"--split=4kb", 5}, sizecase{"--split=-8k", 5},
                                           sizecase{"--split=4kB", 5}, sizecase{"--split=5kB", 0},
                                           sizecase{"--split=99999999999999M", 5}));

TEST(split, isforencodingonly) {
  scratch d;
  const runresult r = runvorn(d.dir(), {"-d", "--split=4k", "in.txt"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.err, "vorn: --split is for encoding; decoding joins the parts by itself\n");
}

}  // namespace
}  // namespace vorn::testing
