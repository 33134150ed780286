// Large files on several threads: every run gives what one thread gives (the same bytes, exit
// code and messages), whatever lines stand where the input is cut between the threads. The
// threshold is brought down to one byte (VORN_THREADS_FROM), so files of a megabyte take the
// threaded path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e.hpp"

namespace vorn::testing {
namespace {

// What a run left: its streams, exit code and the files of its folder with their bytes.
struct outcome {
  runresult r;
  std::vector<std::pair<std::string, std::string>> files;
};

outcome runin(const std::string& text, const std::string& inname,
              const std::vector<std::string>& args, const char* holdfifo = nullptr) {
  scratch d;
  d.put(inname, text);
  runoptions o;
  o.inchild = [holdfifo] {
    ::setenv("VORN_THREADS_FROM", "1", 1);
    if (holdfifo != nullptr) ::setenv("VORN_THREADS_HOLD", holdfifo, 1);
  };
  outcome c;
  c.r = runvorn(d.dir(), args, o);
  for (const std::string& f : d.files())
    if (f != inname) c.files.emplace_back(f, d.get(f));
  return c;
}

void expectsame(const outcome& a, const outcome& b, const std::string& what) {
  EXPECT_EQ(a.r.code, b.r.code) << what;
  EXPECT_EQ(a.r.signal, b.r.signal) << what;
  EXPECT_EQ(a.r.out, b.r.out) << what;
  EXPECT_EQ(a.r.err, b.r.err) << what;
  EXPECT_TRUE(a.files == b.files) << what;
}

std::string randombytes(size_t n) {
  std::mt19937 g(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g() & 0xFF);
  return s;
}

// The thread counts compared with --threads=1: the default (the processors up to 8), and some.
const std::vector<std::vector<std::string>> threadings = {
    {}, {"--threads=2"}, {"--threads=3"}, {"--threads=8"}};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.begin(), more.begin(), more.end());
  return args;
}

// 20000 full lines of UU, 15789 of base64: the threads get several chunks each.
const std::string data = randombytes(45 * 20000 + 17);

TEST(threads, encodesasonethreaddoes) {
  // /dev/null: the threads write nothing, so nothing holds them to the order.
  for (const char* out : {"out.txt", "/dev/null"}) {
    for (const char* letters : {"-eu", "-eq", "-ex", "-eb"}) {
      const std::vector<std::string> args = {letters, "in.bin", out};
      const outcome one = runin(data, "in.bin", with(args, {"--threads=1"}));
      ASSERT_EQ(one.r.code, 0) << one.r.err;
      for (const auto& t : threadings)
        expectsame(runin(data, "in.bin", with(args, t)), one, letters + std::string(" ") + out);
    }
  }
}

// The line starts of a text, and the text with line n (from 1) changed.
std::vector<size_t> linestarts(const std::string& text) {
  std::vector<size_t> at = {0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') at.push_back(i + 1);
  return at;
}

enum class damage { shortline, crlf, gap, badchar, none };

std::string damaged(const std::string& text, size_t n, damage d) {
  const std::vector<size_t> at = linestarts(text);
  const size_t from = at[n - 1], end = at[n] - 1;  // end: its newline
  const std::string before = text.substr(0, from), line = text.substr(from, end - from),
                    after = text.substr(end);
  switch (d) {
    case damage::shortline: return before + line.substr(0, line.size() - 4) + after;
    case damage::crlf: return before + line + "\r" + after;
    case damage::gap: return before + "Subject: the next part\n" + line + after;
    case damage::badchar: return before + line.substr(0, 10) + "~" + line.substr(11) + after;
    case damage::none: break;
  }
  return text;
}

TEST(threads, decodesasonethreaddoes) {
  for (const char* letter : {"u", "q", "x", "b"}) {
    scratch d;
    d.put("in.bin", data);
    ASSERT_EQ(
        runvorn(d.dir(), {std::string("-e") + letter, "--threads=1", "in.bin", "in.txt"}).code, 0);
    const std::string text = d.get("in.txt");
    const std::vector<size_t> at = linestarts(text);
    // Where the driver cuts the text: its first block of 256 KiB, then two lines more for the
    // scan (up to line `cut`), then chunks of 128 KiB of text, each to a thread.
    size_t cut = 0;
    while (at[cut] <= 256 * 1024) ++cut;
    ++cut;
    const size_t chunk = 128 * 1024 / (letter[0] == 'b' ? 77u : 62u);
    struct row {
      damage what;
      size_t line, second;  // second: another damaged line, 0 for none
    };
    std::vector<row> rows = {
        {damage::none, 1, 0},
        // The earliest failure wins, though a later chunk may find its own first.
        {damage::badchar, cut + chunk + 5, cut + 5 * chunk + 5}};
    for (damage k : {damage::shortline, damage::crlf, damage::gap, damage::badchar})
      for (size_t boundary : {cut, cut + chunk})
        for (size_t line : {boundary, boundary + 1, boundary + 2}) rows.push_back({k, line, 0});
    // Inside a chunk, where bytes that go nowhere are made 256 lines at a time.
    for (size_t line : {cut + chunk + 255, cut + chunk + 256, cut + chunk + 257})
      rows.push_back({damage::badchar, line, 0});
    for (const row& r : rows) {
      std::string t = r.second != 0 ? damaged(text, r.second, r.what) : text;
      t = damaged(t, r.line, r.what);
      // To the entry's own name; to /dev/null, where the threads take chunks in no order; and
      // the listing, which only counts the bytes.
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{std::string("-d") + letter, "in.txt"},
            std::vector<std::string>{std::string("-d") + letter, "in.txt", "/dev/null"},
            std::vector<std::string>{"-t", "in.txt"}}) {
        const std::string what = args[0] + " damage " + std::to_string(static_cast<int>(r.what)) +
                                 " at line " + std::to_string(r.line) + " " + args.back();
        const outcome one = runin(t, "in.txt", with(args, {"--threads=1"}));
        for (const auto& n : threadings) expectsame(runin(t, "in.txt", with(args, n)), one, what);
      }
    }
  }
}

// AddressSanitizer maps far more than any limit on the address space a test here sets.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addresssanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addresssanitized = true;
#else
constexpr bool addresssanitized = false;
#endif
#else
constexpr bool addresssanitized = false;
#endif

// A limit on the address space that leaves no room for the large output buffer of one thread:
// the run ends with a message and exit 2, not by abort, and the file that stood there stays.
// (Where the room is found after all, the bytes are right.)
TEST(threads, nomemoryforonethreadendsthereportedway) {
  if (addresssanitized) GTEST_SKIP() << "AddressSanitizer maps more than any such limit";
  const std::string big = randombytes(16u << 20);
  scratch d;
  d.put("in.bin", big);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "--threads=1", "in.bin", "in.txt"}).code, 0);
  d.put("out.bin", "old");
  runoptions o;
  o.inchild = [] {
    const struct rlimit lim = {6u << 20, 6u << 20};
    ::setrlimit(RLIMIT_AS, &lim);
  };
  const runresult r = runvorn(d.dir(), {"--threads=1", "-du", "in.txt", "out.bin"}, o);
  ASSERT_EQ(r.signal, 0) << r.err;
  if (r.code == 0) {
    EXPECT_EQ(d.get("out.bin"), big);
  } else {
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("vorn: Cannot allocate memory\n"), std::string::npos) << r.err;
    EXPECT_EQ(d.get("out.bin"), "old");
  }
  EXPECT_EQ(d.files().size(), 3u);
}

// A process that may map little (a limit on its address space) runs on as many threads as it
// can map the room of, and gives what one thread gives, to a file and to /dev/null.
TEST(threads, alimitedaddressspacetakesfewerthreads) {
  if (addresssanitized) GTEST_SKIP() << "AddressSanitizer maps more than any such limit";
  scratch d;
  d.put("in.bin", data);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "--threads=1", "in.bin", "in.txt"}).code, 0);
  const std::string text = d.get("in.txt");
  for (const char* to : {"out.bin", "/dev/null"}) {
    const outcome one = runin(text, "in.txt", {"--threads=1", "-d", "in.txt", to});
    scratch e;
    e.put("in.txt", text);
    runoptions o;
    o.inchild = [] {
      ::setenv("VORN_THREADS_FROM", "1", 1);
      // Room for the work of a few threads, not of eight.
      const struct rlimit lim = {32u << 20, 32u << 20};
      ::setrlimit(RLIMIT_AS, &lim);
    };
    outcome limited;
    limited.r = runvorn(e.dir(), {"--threads=8", "-d", "in.txt", to}, o);
    for (const std::string& f : e.files())
      if (f != "in.txt") limited.files.emplace_back(f, e.get(f));
    expectsame(limited, one, to);
  }
}

// The count is from 1 to 1024; anything else is a usage error, and nothing is written.
TEST(threads, theoptionisreadexactly) {
  const std::pair<const char*, int> rows[] = {
      {"--threads=1", 0},  {"--threads=8", 0},    {"--threads=1024", 0},
      {"--threads=0", 5},  {"--threads=1025", 5}, {"--threads=", 5},
      {"--threads=4x", 5}, {"--threads=-2", 5},   {"--threads=00008", 5}};
  for (const auto& [option, code] : rows) {
    scratch d;
    d.put("in.bin", "abc");
    const runresult r = runvorn(d.dir(), {"-eu", "--quiet", option, "in.bin"});
    EXPECT_EQ(r.code, code) << option;
    if (code == 0) {
      EXPECT_EQ(d.get("in.UUE"), "begin 644 in.bin\n#86)C\n \nend\n") << option;
    } else {
      EXPECT_EQ(r.err,
                "vorn: --threads takes a number of threads from 1 to 1024, as in --threads=4\n")
          << option;
      EXPECT_FALSE(d.has("in.UUE")) << option;
    }
  }
}

// A file that shrinks after its size was taken and before its lines are read: exit code 1,
// said, and no signal (no mapping to fault on).
TEST(threads, ashrinkinginputfailscleanly) {
  scratch fifos;
  const std::string fifo = (fifos / "hold").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  scratch d;
  d.put("in.bin", data);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "--threads=1", "in.bin", "in.txt"}).code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-eu", "--threads=4", "in.bin", "out.txt"},
        std::vector<std::string>{"-du", "--threads=4", "in.txt", "out.bin"},
        std::vector<std::string>{"-eu", "--threads=4", "in.bin", "/dev/null"},
        std::vector<std::string>{"-du", "--threads=4", "in.txt", "/dev/null"}}) {
    const std::string input = args[2];
    const std::string whole = d.get(input);
    // Once the run waits at the seam, the file loses its second half; then the run goes on.
    std::thread shrink([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::truncate((d / input).c_str(), static_cast<off_t>(whole.size() / 2)), 0);
      ASSERT_EQ(::write(fd, "x", 1), 1);
      ::close(fd);
    });
    runoptions o;
    o.inchild = [&fifo] {
      ::setenv("VORN_THREADS_FROM", "1", 1);
      ::setenv("VORN_THREADS_HOLD", fifo.c_str(), 1);
    };
    const runresult r = runvorn(d.dir(), args, o);
    shrink.join();
    EXPECT_EQ(r.signal, 0) << args[0];
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_NE(r.err.find("vorn: " + input + ": the file shrank while it was being read\n"),
              std::string::npos)
        << r.err;
    if (args[3] != "/dev/null") {
      EXPECT_FALSE(d.has(args[3])) << args[0];
    }
    d.put(input, whole);
  }
}

}  // namespace
}  // namespace vorn::testing
