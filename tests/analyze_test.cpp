#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "pty.hpp"

namespace vorn::testing {
namespace {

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
  size_t size = 100;    // the bytes it holds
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
    {"uuy", uu100, {}, "y", 0, uuhead + decodequestion + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"uuY", uu100, {}, "Y", 0, uuhead + decodequestion + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"quotey", quote100, {}, "y\n", 0, uuhead + decodequestion + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"xxY", xx100, {}, "Yes", 0, xxhead + decodequestion + "\nXXDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"no", uu100, {}, "n", 5, uuhead + decodequestion + "\n", "", ""},
    {"enter", xx100, {}, "\ny", 5, xxhead + decodequestion + "\n", "", ""},
    {"otherkey", uu100, {}, "q", 5, uuhead + decodequestion + "\n", "", ""},
    {"emptystdin", uu100, {}, "", 5, uuhead + decodequestion + "\n", "", ""},
    {"outputname", xx100, {"Other.Bin"}, "y", 0, xxhead + decodequestion + "\nXXDECODING [in.txt] to [Other.Bin]\n", "", "Other.Bin"},
    // The analysis finds the method as the decode does, from the lines of the body.
    {"shortbody", encodewithtool(bytesofsize(3), 'u'), {}, "y", 0, uuhead + decodequestion + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA", 3},
    {"xx24foundasxx", encodewithtool(bytesofsize(24), 'x'), {}, "y", 0, xxhead + decodequestion + "\nXXDECODING [in.txt] to [DATA]\n", "", "DATA", 24},
    {"fitsnomethod", "begin 644 DATA\nM" + std::string(59, '!') + "a\n \nend\n", {}, "y", 7, "Encoded filename is: DATA\n", "File too small to determine encoding type.\n", ""},
    {"lowercasemisprose", "begin 644 DATA\nm" + std::string(60, '!') + "\n \nend\n", {}, "y", 3, "", nobegin, ""},
    {"missingend", uu100.substr(0, uu100.size() - 4), {}, "y", 4, uuhead, noend, ""},
    {"bodybreaksoff", xx100.substr(0, xx100.size() - 6), {}, "y", 7, xxhead, "An empty line was encountered.\n", ""},
    {"nobegin", "just text\n", {}, "y", 3, "", nobegin, ""},
    {"strippedzeroline", uu100.substr(0, uu100.size() - 6) + "\nend\n", {}, "y", 0, uuhead + decodequestion + "\nUUDECODING [in.txt] to [DATA]\n", "", "DATA"},
    {"namewithpath", "begin 644 ../up/Name\n" + uu100.substr(uu100.find('\n') + 1), {}, "n", 5, "Encoded filename is: Name\nUUENCODING Detected.  (Use: -du to decode)\n" + decodequestion + "\n", "", ""},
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
    EXPECT_TRUE(d.get(c.created) == bytesofsize(c.size));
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
  EXPECT_EQ(r.out, uuhead + decodequestion + "\n");
  EXPECT_EQ(d.get("DATA"), "precious");
}

// Starts the analysis of an encoded file on the terminal and waits for the question.
class console : public ::testing::Test {
 protected:
  void ask(const std::string& file, const std::function<void()>& inchild = {}) {
    d.put("in.txt", file);
    t.start(d.dir(), {"-a", "in.txt"}, inchild);
    ASSERT_TRUE(t.waitfor(decodequestion)) << t.screen();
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
  EXPECT_NE(t.screen().find(decodequestion + "y"), std::string::npos) << t.screen();  // echoed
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

// Every signal that would end the process puts the terminal back first, and still ends it.
class killedwhilewaiting : public console, public ::testing::WithParamInterface<int> {};

TEST_P(killedwhilewaiting, settingscomeback) {
  // SIGQUIT would leave a core file behind.
  ASSERT_NO_FATAL_FAILURE(ask(uu100, [] {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  }));
  ::kill(t.pid(), GetParam());
  const int status = t.wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_TRUE(t.settingsunchanged());
  EXPECT_FALSE(d.has("DATA"));
}

// AddressSanitizer takes the fault signals for its own reports, and ends the run itself.
#if defined(__SANITIZE_ADDRESS__)
#define VORN_FAULTSIGNALS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_FAULTSIGNALS
#else
#define VORN_FAULTSIGNALS SIGBUS, SIGSEGV, SIGFPE,
#endif
#else
#define VORN_FAULTSIGNALS SIGBUS, SIGSEGV, SIGFPE,
#endif

INSTANTIATE_TEST_SUITE_P(signals, killedwhilewaiting,
                         ::testing::Values(SIGTERM, SIGUSR1, SIGHUP, SIGINT, SIGQUIT, SIGALRM,
                                           SIGUSR2, SIGABRT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
                                           SIGSYS, VORN_FAULTSIGNALS SIGILL, SIGTRAP, SIGPWR,
                                           SIGRTMIN, SIGRTMIN + 3, SIGRTMAX),
                         [](const auto& p) {
                           if (p.param >= SIGRTMIN) return "RT" + std::to_string(p.param);
                           return std::string(sigabbrev_np(p.param));
                         });

// The run ignores SIGPIPE throughout (a closed reader is a failed write, not a death);
// waiting for the key does not make it deadly.
TEST_F(console, anignoredsignalstaysharmless) {
  ASSERT_NO_FATAL_FAILURE(ask(uu100));
  ::kill(t.pid(), SIGPIPE);
  t.type("y");
  const int status = t.wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(d.get("DATA") == bytesofsize(100));
  EXPECT_TRUE(t.settingsunchanged());
}

TEST_F(console, stoppedwiththeterminalbackcontinuedwithonekey) {
  ASSERT_NO_FATAL_FAILURE(ask(uu100));
  ::kill(t.pid(), SIGTSTP);
  int status = t.nextstate();
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  EXPECT_TRUE(t.settingsunchanged());
  ::kill(t.pid(), SIGCONT);
  status = t.nextstate();
  ASSERT_TRUE(WIFCONTINUED(status)) << status;
  ASSERT_TRUE(t.waitforonekey());
  t.type("y");
  status = t.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(d.get("DATA") == bytesofsize(100));
  EXPECT_TRUE(t.settingsunchanged());
}

TEST_F(console, keystypedbeforethequestiondonotanswerit) {
  d.put("in.txt", uu100);
  t.type("y");
  ASSERT_TRUE(t.waitfor("y"));  // echoed: the key is in the terminal's input now
  t.start(d.dir(), {"-a", "in.txt"});
  ASSERT_TRUE(t.waitfor(decodequestion)) << t.screen();
  t.type("n");
  const int status = t.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_FALSE(d.has("DATA"));
  EXPECT_TRUE(t.settingsunchanged());
}

}  // namespace
}  // namespace vorn::testing
