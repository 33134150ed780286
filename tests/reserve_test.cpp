// Files larger than the output buffer have their room reserved on the disk before they are
// written: whatever way the run ends, a file holds its bytes and no reserved room beyond them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "e2e.hpp"

namespace vorn::testing {
namespace {

// Larger than the 1 MiB buffer, so the first flush reserves room for the rest.
constexpr size_t datasize = 3 * 1024 * 1024 + 17;
// Room the filesystem may hold beyond the last byte on its own (blocks, delayed allocation).
constexpr std::uint64_t slack = 64 * 1024;

std::uint64_t ondisk(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

class reserve : public ::testing::TestWithParam<char> {
 protected:
  std::string letter(char op) const { return std::string("-") + op + GetParam(); }
};

TEST_P(reserve, wholefilesholdtheirbytesandnomore) {
  scratch d;
  const std::string bytes = randombytes(datasize, 41);
  d.put("data", bytes);
  ASSERT_EQ(runvorn(d.dir(), {letter('e'), "data", "data.txt"}).code, 0);
  EXPECT_LE(ondisk(d / "data.txt"), fs::file_size(d / "data.txt") + slack);
  fs::remove(d / "data");
  // Under the begin line's name, and into an outfile this run creates.
  ASSERT_EQ(runvorn(d.dir(), {letter('d'), "data.txt"}).code, 0);
  ASSERT_EQ(runvorn(d.dir(), {letter('d'), "data.txt", "given"}).code, 0);
  for (const char* name : {"data", "given"}) {
    EXPECT_TRUE(d.get(name) == bytes) << name;
    EXPECT_LE(ondisk(d / name), bytes.size() + slack) << name;
  }
}

TEST_P(reserve, brokenbodykeepsonlywhatwasdecoded) {
  scratch d;
  const std::string bytes = randombytes(datasize, 42);
  d.put("data", bytes);
  ASSERT_EQ(runvorn(d.dir(), {letter('e'), "data", "data.txt"}).code, 0);
  fs::remove(d / "data");
  // A character outside every alphabet two thirds into the body.
  std::string text = d.get("data.txt");
  const size_t at = text.find('\n', text.size() * 2 / 3) + 5;
  text[at] = '~';
  d.put("data.txt", text);
  const runresult r = runvorn(d.dir(), {letter('d'), "data.txt"});
  EXPECT_EQ(r.code, 7);
  EXPECT_FALSE(d.has("data"));
  ASSERT_TRUE(d.has("data.part")) << r.err;
  const std::string part = d.get("data.part");
  EXPECT_GT(part.size(), 2u * 1024 * 1024);
  EXPECT_LT(part.size(), bytes.size());
  EXPECT_TRUE(part == bytes.substr(0, part.size()));
  EXPECT_LE(ondisk(d / "data.part"), part.size() + slack);
}

INSTANTIATE_TEST_SUITE_P(methods, reserve, ::testing::Values('u', 'q', 'x', 'b'));

// Room reserved past the file size limit is not written into: the write at the limit fails
// as it always did, and the room beyond goes back.
TEST(reservelimit, filesizelimitstillendstherun) {
  scratch d;
  const std::string bytes = randombytes(datasize, 43);
  d.put("data", bytes);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "data", "data.txt"}).code, 0);
  fs::remove(d / "data");
  constexpr rlim_t limit = 2 * 1024 * 1024;
  runoptions o;
  runresult r;
  // On one thread, and with the body's lines written by threads.
  for (const bool threads : {false, true}) {
    o.inchild = [threads] {
      ::signal(SIGXFSZ, SIG_DFL);
      const struct rlimit lim = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      if (threads) ::setenv("VORN_THREADS_FROM", "1", 1);
    };
    fs::remove(d / "data.part");
    r = runvorn(d.dir(), {"-du", "data.txt"}, o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(
        r.err,
        "data: File too large\nvorn: data: incomplete; what was decoded is kept in data.part\n");
    EXPECT_FALSE(d.has("data"));
    EXPECT_TRUE(d.get("data.part") == bytes.substr(0, limit)) << threads;
    EXPECT_LE(ondisk(d / "data.part"), limit + slack);
  }

  d.put("data", bytes);
  r = runvorn(d.dir(), {"-eu", "data", "out.txt"}, o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "out.txt: File too large\n");
  // The outfile takes its name only when whole: nothing of the failed run is left.
  EXPECT_EQ(d.files(), (std::set<std::string>{"data", "data.part", "data.txt"}));
}

// A stream has no size to size the buffers from: they stay large, one write per megabyte.
TEST(reservelimit, streamsarewritteninlargeblocks) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace on this machine";
  scratch d;
  const std::string bytes = randombytes(datasize, 44);
  d.put("data", bytes);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "data", "data.txt"}).code, 0);
  fs::remove(d / "data");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-eu", "-", "enc.txt"}, {"-du", "-", "back"}}) {
    runoptions o;
    o.pipeinput = true;
    o.input = args[0] == "-eu" ? bytes : d.get("data.txt");
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    o.wrapper = {"strace", "-qq", "-e", "trace=write", "-y", "-o", (d / "trace.txt").string()};
    ASSERT_EQ(runvorn(d.dir(), args, o).code, 0) << args[0];
    const std::string trace = d.get("trace.txt");
    // The output is written in a file of its own in the folder until it takes its name.
    const std::string file = d.dir().string() + "/";
    size_t writes = 0;
    for (size_t at = trace.find(file); at != std::string::npos; at = trace.find(file, at + 1))
      ++writes;
    EXPECT_GT(writes, 0u) << args[0];
    EXPECT_LE(writes, 8u) << args[0];
    fs::remove(d / "trace.txt");
  }
  EXPECT_TRUE(d.get("back") == bytes);
}

}  // namespace
}  // namespace vorn::testing
