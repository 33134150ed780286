#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace vorn::testing {
namespace {

const std::string question = "Do you want to decode now? (Y to proceed, N to quit):";
const std::string nobegin = "No 'begin' marker was found in the input file.\n";
const std::string noend = "No 'end' marker was found in the input file.\n";

// An encoded file of `bytes` made by the tool itself, under the begin-line name DATA.
std::string encodewithtool(const std::string& bytes, char letter) {
  scratch d;
  d.put("DATA", bytes);
  runvorn(d.dir(), {std::string("-e") + letter, "DATA", "enc"});
  return d.get("enc");
}

std::string bytesofsize(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

struct analyzecase {
  std::string name;
  std::string file;
  std::vector<std::string> args;  // after the options word and the input name
  std::string answer;             // standard input
  int code;
  std::string out;
  std::string err;
  std::string created;  // "" for none
};

void PrintTo(const analyzecase& c, std::ostream* os) {
  *os << c.name;
}

const std::string uu100 = encodewithtool(bytesofsize(100), 'u');
const std::string quote100 = encodewithtool(bytesofsize(100), 'q');
const std::string xx100 = encodewithtool(bytesofsize(100), 'x');
const std::string uuhead =
    "Encoded filename is: DATA\nUUENCODING Detected.  (Use: -du to decode)\n";
const std::string xxhead =
    "Encoded filename is: DATA\nXXENCODING Detected.  (Use: -dx to decode)\n";

// clang-format off
const analyzecase analyzecases[] = {
    {"uuy", uu100, {}, "y", 0, uuhead + question + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"uuY", uu100, {}, "Y", 0, uuhead + question + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"quotey", quote100, {}, "y\n", 0, uuhead + question + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"xxY", xx100, {}, "Yes", 0, xxhead + question + "\nXXDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"no", uu100, {}, "n", 5, uuhead + question + "\n", "", ""},
    {"enter", xx100, {}, "\ny", 5, xxhead + question + "\n", "", ""},
    {"otherkey", uu100, {}, "q", 5, uuhead + question + "\n", "", ""},
    {"emptystdin", uu100, {}, "", 5, uuhead + question + "\n", "", ""},
    {"outputname", xx100, {"Other.Bin"}, "y", 0, xxhead + question + "\nXXDECODING [in.txt] to [Other.Bin]\n", "", "Other.Bin"},
    {"toosmall", encodewithtool("abc", 'u'), {}, "y", 7, "Encoded filename is: DATA\nFile too small to determine encoding type.\n", "", ""},
    {"xx24readasuu", encodewithtool(bytesofsize(24), 'x'), {}, "y", 7, uuhead + "An empty line was encountered.\n", "", ""},
    {"lowercasem", "begin 644 DATA\nm" + std::string(60, '!') + "\n \nend\n", {}, "y", 7, "Encoded filename is: DATA\nFile too small to determine encoding type.\n", "", ""},
    {"missingend", uu100.substr(0, uu100.size() - 4), {}, "y", 4, uuhead, noend, ""},
    {"bodybreaksoff", xx100.substr(0, xx100.size() - 6), {}, "y", 7, xxhead + "An empty line was encountered.\n", "", ""},
    {"nobegin", "just text\n", {}, "y", 3, "", nobegin, ""},
    {"strippedzeroline", uu100.substr(0, uu100.size() - 6) + "\nend\n", {}, "y", 0, uuhead + question + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"namewithpath", "begin 644 ../up/Name\n" + uu100.substr(uu100.find('\n') + 1), {}, "n", 5, "Encoded filename is: Name\nUUENCODING Detected.  (Use: -du to decode)\n" + question + "\n", "", ""},
};
// clang-format on

class analyzing : public ::testing::TestWithParam<analyzecase> {};

TEST_P(analyzing, row) {
  const analyzecase& c = GetParam();
  scratch d;
  d.put("in.txt", c.file);
  std::vector<std::string> args = {"-a", "in.txt"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  runoptions o;
  o.input = c.answer;
  const runresult r = runvorn(d.dir(), args, o);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  std::set<std::string> expected = {"in.txt"};
  if (!c.created.empty()) expected.insert(c.created);
  EXPECT_EQ(d.files(), expected);
  if (!c.created.empty()) {
    EXPECT_TRUE(d.get(c.created) == bytesofsize(100));
  }
}

INSTANTIATE_TEST_SUITE_P(rows, analyzing, ::testing::ValuesIn(analyzecases),
                         [](const auto& p) { return p.param.name; });

TEST(analyze, protectappliestothedecodeafterayes) {
  scratch d;
  d.put("in.txt", uu100);
  d.put("DATA", "precious");
  runoptions o;
  o.input = "y";
  const runresult r = runvorn(d.dir(), {"-ap", "in.txt"}, o);
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, uuhead + question + "\n");
  EXPECT_EQ(d.get("DATA"), "precious");
}

// The question on a real terminal: a pseudo-terminal whose slave side stays open here, so its
// settings can be compared before and after.
class terminal {
 public:
  terminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
    ::tcgetattr(slave_, &before_);
  }
  ~terminal() {
    ::close(master_);
    ::close(slave_);
  }

  // Starts vorn with the terminal as its standard input, output and error.
  void start(const fs::path& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> words = {VORN_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0), ::dup2(slave_, 1), ::dup2(slave_, 2);
      ::close(master_);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  // Reads what the terminal shows until `text` has appeared (or a few seconds pass).
  bool waitfor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      screen_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Collect what is left on the screen.
    pollfd p{master_, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, 50) > 0) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen_.append(buf, static_cast<size_t>(n));
    }
    return status;
  }

  pid_t pid() const { return pid_; }
  const std::string& screen() const { return screen_; }

  bool settingsunchanged() const {
    struct termios now {};
    ::tcgetattr(slave_, &now);
    return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag &&
           now.c_oflag == before_.c_oflag && now.c_cc[VMIN] == before_.c_cc[VMIN] &&
           now.c_cc[VTIME] == before_.c_cc[VTIME];
  }

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  struct termios before_ {};
  std::string screen_;
};

// Starts the analysis of an encoded file on the terminal and waits for the question.
class console : public ::testing::Test {
 protected:
  void ask(const std::string& file) {
    d.put("in.txt", file);
    t.start(d.dir(), {"-a", "in.txt"});
    ASSERT_TRUE(t.waitfor(question)) << t.screen();
  }
  scratch d;
  terminal t;
};

TEST_F(console, onekeywithoutenterdecodes) {
  ASSERT_NO_FATAL_FAILURE(ask(xx100));
  t.type("y");
  const int status = t.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(t.screen().find(question + "y"), std::string::npos) << t.screen();  // echoed
  EXPECT_TRUE(d.get("DATA") == bytesofsize(100));
  EXPECT_TRUE(t.settingsunchanged());
}

TEST_F(console, ctrlcisananswernotasignal) {
  ASSERT_NO_FATAL_FAILURE(ask(uu100));
  t.type("\x03");
  const int status = t.wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_FALSE(d.has("DATA"));
  EXPECT_TRUE(t.settingsunchanged());
}

TEST_F(console, settingscomebackwhenkilledwhilewaiting) {
  ASSERT_NO_FATAL_FAILURE(ask(uu100));
  ::kill(t.pid(), SIGTERM);
  const int status = t.wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(t.settingsunchanged());
  EXPECT_FALSE(d.has("DATA"));
}

}  // namespace
}  // namespace vorn::testing
