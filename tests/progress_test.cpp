#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "pty.hpp"

namespace vorn::testing {
namespace {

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

struct longrun {
  std::string name;
  std::vector<std::string> args;
  bool errorstreamisterminal;
  std::string banner;  // as the terminal shows it
  int code;
  std::string last;  // what the terminal shows after the erased line
};

void PrintTo(const longrun& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const longrun longruns[] = {
    {"encodeonterminal", {"-eu", "BIG", "OUT"}, true, "UUENCODING [BIG] to [OUT]\r\n", 0, ""},
    {"encodeerrorstreamafile", {"-eu", "BIG", "OUT"}, false, "UUENCODING [BIG] to [OUT]\r\n", 0, ""},
    {"decodeonterminal", {"-dx", "BIG.XXE", "OUT"}, true, "XXDECODING [BIG.XXE] to [OUT]\r\n", 0, ""},
    {"decodebreaksoff", {"-dx", "CUT.XXE", "OUT"}, true, "XXDECODING [CUT.XXE] to [OUT]\r\n", 7, "Error in Encoded file.\r\n"},
};
// clang-format on

// A long run: a sparse input of 64 MiB (or its encoding, whole or cut short), and the output a FIFO
// that is drained slowly (a block every few milliseconds) until the run has outlasted the meter's
// quiet second, then at once. The progress line shows only when the error stream is the
// terminal.
class progress : public ::testing::TestWithParam<longrun> {};

TEST_P(progress, lineonlyonaterminalanderasedattheend) {
  const longrun& c = GetParam();
  scratch d;
  {
    const int fd = ::open((d / "BIG").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
  }
  if (c.args[0] == "-dx") {
    ASSERT_EQ(runvorn(d.dir(), {"-ex", "BIG", c.args[1]}).code, 0);
    // Cut short: the begin line, 400000 full lines of 62 bytes, and half a line.
    if (c.code == 7) fs::resize_file(d / c.args[1], 14 + 62 * 400000 + 30);
  }
  ASSERT_EQ(::mkfifo((d / "OUT").c_str(), 0644), 0);
  const fs::path errfile = d / "stderr";
  terminal t;
  t.start(d.dir(), c.args, [&] {
    if (c.errorstreamisterminal) return;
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
      slow = c.errorstreamisterminal ? !std::regex_search(t.screen(), progressline) && now < giveup
                                     : now < quietlong;
    }
    if (::read(out, buf.data(), slow ? 64 << 10 : buf.size()) <= 0) break;
  }
  ::close(out);
  const int status = t.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.code);
  const std::string& screen = t.screen();
  ASSERT_GE(screen.size(), c.banner.size() + c.last.size()) << screen;
  ASSERT_EQ(screen.substr(0, c.banner.size()), c.banner);
  ASSERT_EQ(screen.substr(screen.size() - c.last.size()), c.last) << screen;
  const std::string line =
      screen.substr(c.banner.size(), screen.size() - c.banner.size() - c.last.size());
  if (c.errorstreamisterminal) {
    EXPECT_TRUE(std::regex_search(line, progressline)) << line;
    EXPECT_EQ(lastline(line).find_first_not_of(' '), std::string::npos) << line;
  } else {
    EXPECT_EQ(line, "");
    EXPECT_EQ(readfile(errfile), "");
  }
}

INSTANTIATE_TEST_SUITE_P(rows, progress, ::testing::ValuesIn(longruns),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vorn::testing
