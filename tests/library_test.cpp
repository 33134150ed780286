// The library's runs (what the Python module calls) side by side on threads of one process:
// each run's large input goes to threads of its own, and the two must not meet.
#include "driver/library.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"

namespace vorn::testing {
namespace {

// Normal UU of `bytes` (a multiple of 45), every line full.
std::string normaluu(const std::string& bytes, const std::string& name) {
  const auto ch = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : v + 32); };
  std::string t = "begin 644 " + name + "\n";
  for (size_t i = 0; i < bytes.size(); i += 45) {
    t += 'M';
    for (size_t k = i; k < i + 45; k += 3) {
      const unsigned a = static_cast<unsigned char>(bytes[k]),
                     b = static_cast<unsigned char>(bytes[k + 1]),
                     c = static_cast<unsigned char>(bytes[k + 2]);
      t += ch(a >> 2), t += ch(((a & 3) << 4) | (b >> 4)), t += ch(((b & 15) << 2) | (c >> 6)),
          t += ch(c & 63);
    }
    t += '\n';
  }
  return t + "`\nend\n";
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Library, RunsOnTwoThreadsAtOnceKeepTheirOwnBytes) {
  ::setenv("VORN_THREADS_FROM", "1", 1);
  char dirname[] = "/tmp/vorn-library-XXXXXX";
  ASSERT_NE(::mkdtemp(dirname), nullptr);
  const std::string dir = dirname;
  // Two inputs of different sizes (the larger asks for more of the threads' buffers), each
  // decoded several times by each of two threads.
  std::string bytes[2];
  for (int i = 0; i < 2; ++i) {
    std::mt19937 g(static_cast<unsigned>(i + 1));
    bytes[i].resize(45 * 1024 * (40 + 30 * static_cast<size_t>(i)));
    for (char& c : bytes[i]) c = static_cast<char>(g() & 0xFF);
    std::ofstream(dir + "/in" + std::to_string(i), std::ios::binary)
        << normaluu(bytes[i], "out" + std::to_string(i));
  }
  // The first thing each thread found wrong, with what the run said, so a failure shows why.
  std::string wrong[2];
  const auto runs = [&](int i) {
    const std::string folder = dir + "/" + std::to_string(i);
    ::mkdir(folder.c_str(), 0755);
    const auto note = [&](int round, const std::string& what, const driver::libraryrun& r) {
      if (wrong[i].empty())
        wrong[i] = "round " + std::to_string(round) + ": " + what + ", exit " +
                   std::to_string(static_cast<int>(r.code)) + ", said: " + r.messages;
    };
    for (int round = 0; round < 6; ++round) {
      const driver::libraryrun r =
          driver::extractinput(dir + "/in" + std::to_string(i), folder, false, codec::method::none);
      const std::string path = folder + "/out" + std::to_string(i);
      const std::string made = slurp(path);
      if (r.code != driver::exitcode::done || made != bytes[i])
        note(round, "extract made " + std::to_string(made.size()) + " bytes", r);
      ::unlink(path.c_str());
      const driver::libraryrun l = driver::listinput({false, dir + "/in" + std::to_string(i), {}},
                                                     codec::method::none, false);
      if (l.code != driver::exitcode::done || l.files.size() != 1 ||
          l.files[0].size != bytes[i].size() || l.files[0].state != "whole")
        note(round, "the listing differs", l);
    }
  };
  std::thread other(runs, 1);
  runs(0);
  other.join();
  ::unsetenv("VORN_THREADS_FROM");
  EXPECT_EQ(wrong[0], "");
  EXPECT_EQ(wrong[1], "");
  for (int i = 0; i < 2; ++i) {
    ::unlink((dir + "/in" + std::to_string(i)).c_str());
    ::rmdir((dir + "/" + std::to_string(i)).c_str());
  }
  ::rmdir(dir.c_str());
}

// Every run that makes a file without a mode asks for the umask; runs on several threads ask at
// once, and none may see another's answer nor leave the process's umask changed.
TEST(Library, ManyThreadsAskingTheUmaskAtOnceLeaveItAsItWas) {
  const mode_t before = ::umask(027);
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 8; ++t)
    askers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i)
        if (platform::defaultpermissions() != 0640u) wrong.fetch_add(1);
    });
  go.store(true);
  for (std::thread& t : askers) t.join();
  const mode_t after = ::umask(before);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(after, 027u);
}

}  // namespace
}  // namespace vorn::testing
