#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "pty.hpp"

namespace vorn::testing {
namespace {

const std::string banner = "UUENCODING [BIG] to [OUT]\r\n";
const std::regex progressline(R"(\r *[0-9]+%  [0-9]+\.[0-9] [kMGT]?B/s)");

// What the last line of the screen shows once every carriage return has moved the cursor back.
std::string lastline(const std::string& screen) {
  std::string line;
  size_t col = 0;
  for (size_t i = screen.rfind('\n') == std::string::npos ? 0 : screen.rfind('\n') + 1;
       i < screen.size(); ++i) {
    if (screen[i] == '\r') {
      col = 0;
      continue;
    }
    if (col == line.size()) line += ' ';
    line[col++] = screen[i];
  }
  return line;
}

// A long encode: a sparse input of 64 MiB, and the output a FIFO that is drained slowly (a
// block every few milliseconds) until the run has outlasted the meter's quiet second, then
// at once. The progress line shows only when the error stream is the terminal.
class progress : public ::testing::TestWithParam<bool> {};

TEST_P(progress, lineonlyonaterminalanderasedattheend) {
  const bool errorstreamisterminal = GetParam();
  scratch d;
  {
    const int fd = ::open((d / "BIG").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo((d / "OUT").c_str(), 0644), 0);
  const fs::path errfile = d / "stderr";
  terminal t;
  t.start(d.dir(), {"-eu", "BIG", "OUT"}, [&] {
    if (errorstreamisterminal) return;
    const int err = ::open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::close(err);
  });
  const int out = ::open((d / "OUT").c_str(), O_RDONLY);
  ASSERT_GE(out, 0);

  const auto start = std::chrono::steady_clock::now();
  const auto quietlong = start + std::chrono::milliseconds(1500);
  const auto giveup = start + std::chrono::seconds(10);
  std::vector<char> buf(1 << 20);
  bool slow = true;
  for (;;) {
    if (slow) {
      t.readscreen(5);
      const auto now = std::chrono::steady_clock::now();
      slow = errorstreamisterminal ? !std::regex_search(t.screen(), progressline) && now < giveup
                                   : now < quietlong;
    }
    if (::read(out, buf.data(), slow ? 64 << 10 : buf.size()) <= 0) break;
  }
  ::close(out);
  const int status = t.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(t.screen().substr(0, banner.size()), banner);
  const std::string after = t.screen().substr(banner.size());
  if (errorstreamisterminal) {
    EXPECT_TRUE(std::regex_search(after, progressline)) << after;
    EXPECT_EQ(lastline(after).find_first_not_of(' '), std::string::npos) << after;
  } else {
    EXPECT_EQ(after, "");
    EXPECT_EQ(readfile(errfile), "");
  }
}

INSTANTIATE_TEST_SUITE_P(errorstream, progress, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "terminal" : "file"; });

}  // namespace
}  // namespace vorn::testing
