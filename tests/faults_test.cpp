// Failing systems and hostile files: every failure ends with its exit code and message, and
// nothing besides the output is harmed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace vorn::testing {
namespace {

std::string somebytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(faults, filesizelimitwhilewriting) {
  scratch d;
  d.put("IN.BIN", somebytes(10000, 1));
  runoptions o;
  o.inchild = filesizelimit(1000);
  runresult r = runvorn(d.dir(), {"-eu", "IN.BIN", "out.uue"}, o);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "out.uue: File too large\n");

  runvorn(d.dir(), {"-eu", "IN.BIN", "good.uue"});
  r = runvorn(d.dir(), {"-du", "good.uue", "back"}, o);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "back: File too large\n");
  EXPECT_EQ(d.get("IN.BIN"), somebytes(10000, 1));
}

TEST(faults, closedstandardoutputleavestheoutputwhole) {
  scratch d;
  d.put("IN.BIN", somebytes(5000, 2));
  ASSERT_EQ(runvorn(d.dir(), {"-ex", "IN.BIN", "ref"}).code, 0);
  runoptions o;
  o.closestdout = true;
  runresult r = runvorn(d.dir(), {"-ex", "IN.BIN", "out"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(d.get("out"), d.get("ref"));
  r = runvorn(d.dir(), {"-dx", "ref", "back"}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(d.get("back"), somebytes(5000, 2));
}

// The leak checker of sanitizer builds cannot work under ptrace.
void quietleaks() {
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

bool havestrace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// The 1-based number, among all read calls of the run, of the second read from `file`.
int secondreadof(const fs::path& cwd, const std::vector<std::string>& args,
                 const std::string& file) {
  runoptions o;
  o.inchild = quietleaks;
  o.wrapper = {"strace", "-qq", "-e", "trace=read", "-y", "-o", (cwd / "trace.txt").string()};
  runvorn(cwd, args, o);
  std::istringstream trace(readfile(cwd / "trace.txt"));
  fs::remove(cwd / "trace.txt");
  int reads = 0, fromfile = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.rfind("read(", 0) != 0) continue;
    ++reads;
    if (line.find("/" + file + ">") != std::string::npos && ++fromfile == 2) return reads;
  }
  return -1;
}

// A split encode that fails after some parts were written leaves every part name as it was:
// the parts wait under names of their own until all of them are whole.
TEST(faults, asplitencodethatfailsleavesthepartnamesastheywere) {
  if (!havestrace()) GTEST_SKIP() << "no strace on this machine";
  scratch d;
  d.put("IN.BIN", somebytes(400000, 4));
  const std::vector<std::string> args = {"-eu", "--split=4k", "IN.BIN", "OUT"};
  const int when = secondreadof(d.dir(), args, "IN.BIN");
  ASSERT_GT(when, 0);
  for (const auto& f : d.files())
    if (f != "IN.BIN") fs::remove(d / f);
  d.put("OUT.001", "old first part\n");
  d.put("OUT.002", "old second part\n");
  runoptions o;
  o.inchild = quietleaks;
  o.wrapper = {"strace", "-qq",        "-o", "/dev/null",
               "-e",     "trace=read", "-e", "inject=read:error=EIO:when=" + std::to_string(when)};
  const runresult r = runvorn(d.dir(), args, o);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("parts written before the failure are removed"), std::string::npos) << r.err;
  EXPECT_EQ(d.get("OUT.001"), "old first part\n");
  EXPECT_EQ(d.get("OUT.002"), "old second part\n");
  EXPECT_EQ(d.files(), (std::set<std::string>{"IN.BIN", "OUT.001", "OUT.002"}));
}

TEST(faults, readerrorinthemiddleoftheinput) {
  if (!havestrace()) GTEST_SKIP() << "no strace on this machine";
  scratch d;
  const std::string bytes = somebytes(400000, 3);
  d.put("IN.BIN", bytes);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "IN.BIN", "IN.TXT"}).code, 0);

  const struct {
    std::vector<std::string> args;
    std::string file;
    int code;
    std::string out;
  } cases[] = {
      {{"-eu", "IN.BIN", "enc"}, "IN.BIN", 1, "UUENCODING [IN.BIN] to [enc]\n"},
      // A failed read is the input's failure in every run, never a fault of the body.
      {{"-du", "IN.TXT", "dec"}, "IN.TXT", 1, "UUDECODING [IN.TXT] to [dec]\n"},
  };
  for (const auto& c : cases) {
    const int when = secondreadof(d.dir(), c.args, c.file);
    // The measured run made the outfile; the failing run must meet the same folder.
    fs::remove(d / c.args[2]);
    ASSERT_GT(when, 0);
    runoptions o;
    o.inchild = quietleaks;
    o.wrapper = {
        "strace", "-qq",        "-o", "/dev/null",
        "-e",     "trace=read", "-e", "inject=read:error=EIO:when=" + std::to_string(when)};
    const runresult r = runvorn(d.dir(), c.args, o);
    EXPECT_EQ(r.code, c.code) << c.file;
    EXPECT_EQ(r.out, c.out) << c.file;
    EXPECT_EQ(r.err, c.file + ": Input/output error\n") << c.file;
  }
  EXPECT_TRUE(d.get("IN.BIN") == bytes);
}

TEST(faults, inputthatshrinkswhilebeingencoded) {
  if (!havestrace()) GTEST_SKIP() << "no strace on this machine";
  scratch d;
  d.put("in.bin", somebytes(400000, 4));
  const std::vector<std::string> args = {"-eu", "in.bin", "enc"};
  const int when = secondreadof(d.dir(), args, "in.bin");
  ASSERT_GT(when, 0);
  // The measured run made a whole `enc`: the failing run takes nothing from it.
  const std::string before = d.get("enc");
  runoptions o;
  o.inchild = quietleaks;
  // The second read finds the end: the file lost its tail after it was opened.
  o.wrapper = {"strace", "-qq",        "-o", "/dev/null",
               "-e",     "trace=read", "-e", "inject=read:retval=0:when=" + std::to_string(when)};
  const runresult r = runvorn(d.dir(), args, o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vorn: in.bin: the file shrank while it was being read\n");
  EXPECT_TRUE(d.get("enc") == before);
  EXPECT_FALSE(d.has("enc.part"));
}

// Whether a process has `path` open and has read from it.
bool readingfrom(const std::string& path) {
  for (const auto& proc : fs::directory_iterator("/proc")) {
    std::error_code e;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", e)) {
      std::error_code le;
      if (fs::read_symlink(fd.path(), le) != path) continue;
      std::ifstream info(proc.path() / "fdinfo" / fd.path().filename());
      std::string word;
      long long pos = 0;
      if (info >> word >> pos && word == "pos:" && pos > 0) return true;
    }
  }
  return false;
}

// A yEnc header carries the size the file had when it was opened: a file that grows after
// that is not encoded with bytes the header does not count (its own decode would refuse it).
TEST(faults, inputthatgrowswhilebeingencodedinyenc) {
  if (!havestrace()) GTEST_SKIP() << "no strace on this machine";
  scratch d;
  d.put("in.bin", somebytes(400000, 6));
  const std::vector<std::string> args = {"-ey", "in.bin", "enc"};
  const int when = secondreadof(d.dir(), args, "in.bin");
  ASSERT_GT(when, 0);
  fs::remove(d / "enc");
  const std::string path = fs::canonical(d / "in.bin").string();
  runoptions o;
  // Once the encode has read from the file, more is added while its second read waits.
  o.inchild = [path] {
    quietleaks();
    if (::fork() != 0) return;
    for (int i = 0; i < 2000 && !readingfrom(path); ++i) ::usleep(5000);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) (void)!::write(fd, "more", 4);
    ::_exit(0);
  };
  o.wrapper = {
      "strace", "-qq",        "-o", "/dev/null",
      "-e",     "trace=read", "-e", "inject=read:delay_enter=500000:when=" + std::to_string(when)};
  const runresult r = runvorn(d.dir(), args, o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vorn: in.bin: the file changed size while it was being read\n");
  EXPECT_FALSE(d.has("enc"));
}

TEST(faults, analysisthendecodeopentheinputonce) {
  if (!havestrace()) GTEST_SKIP() << "no strace on this machine";
  scratch d;
  d.put("in.bin", somebytes(1000, 5));
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "in.bin", "in.txt"}).code, 0);
  fs::remove(d / "in.bin");
  runoptions o;
  o.input = "y";
  o.inchild = quietleaks;
  o.wrapper = {"strace", "-qq", "-f", "-e", "trace=open,openat", "-o", (d / "trace.txt").string()};
  ASSERT_EQ(runvorn(d.dir(), {"-a", "in.txt"}, o).code, 0);
  EXPECT_TRUE(d.get("in.bin") == somebytes(1000, 5));
  std::istringstream trace(d.get("trace.txt"));
  int opens = 0;
  for (std::string line; std::getline(trace, line);)
    if (line.find("\"in.txt\"") != std::string::npos) ++opens;
  EXPECT_EQ(opens, 1);
}

// Small encoded files cut at every byte and mutated at random, each decoded in a fresh folder:
// never a signal or a hang, an exit code from the table, and files only in that folder.
TEST(sweep, truncatedandmutatedfiles) {
  scratch seeds;
  seeds.put("SEED", somebytes(100, 4));
  std::mt19937 rng(20261222);
  const std::set<int> codes = {0, 2, 3, 4, 7};
  for (char letter : {'u', 'q', 'x'}) {
    ASSERT_EQ(runvorn(seeds.dir(), {std::string("-e") + letter, "SEED", "enc"}).code, 0);
    const std::string file = "Some mail text\r\n\r\n" + seeds.get("enc");

    std::vector<std::string> variants;
    for (size_t cut = 0; cut <= file.size(); ++cut) variants.push_back(file.substr(0, cut));
    const std::string inserts = "\r\n\n \x1A`M+h";
    for (int i = 0; i < 100; ++i) {
      std::string v = file;
      for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
        const size_t at = rng() % v.size();
        switch (rng() % 4) {
          case 0: v[at] = static_cast<char>(v[at] ^ (1 << (rng() % 8))); break;
          case 1: v.insert(at, 1, inserts[rng() % inserts.size()]); break;
          case 2: v.erase(at, 1); break;
          default: v.insert(at, 1, static_cast<char>(rng())); break;
        }
      }
      variants.push_back(v);
    }

    for (const std::string& v : variants) {
      scratch d;
      fs::create_directories(d / "a" / "b");
      writefile(d / "a" / "b" / "in.txt", v);
      runoptions o;
      o.inchild = [] { ::alarm(20); };
      const runresult r = runvorn(d / "a" / "b", {std::string("-d") + letter, "in.txt"}, o);
      ASSERT_EQ(r.signal, 0) << letter << " " << ::testing::PrintToString(v);
      ASSERT_TRUE(codes.count(r.code)) << r.code << " " << ::testing::PrintToString(v);
      for (const auto& name : d.files())
        ASSERT_TRUE(name == "a" || name == "a/b" || name.rfind("a/b/", 0) == 0) << name;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
