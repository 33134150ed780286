// Where decoded data lands: a name from the begin line gets a new file that replaces whatever
// stood there only at the end, and nothing outside the folder is touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e.hpp"

namespace vorn::testing {
namespace {

const std::string abc666 = "begin 666 x\n#86)C\n \nend\n";
const std::string brokenbody =
    "begin 666 x\nM86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n";
constexpr const char* fortyfive = "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabc";

struct filestate {
  char type = '-';  // '-' regular, 'l' link, 'p' FIFO, 'd' directory, '?' absent
  std::string bytes;
  unsigned mode = 0;
};

// How a table row says what a file should be (plain data, so the table builds cleanly).
struct expectedfile {
  char type;
  const char* bytes;
  unsigned mode;
  operator filestate() const { return {type, bytes, mode}; }
};

bool operator==(const filestate& a, const filestate& b) {
  return a.type == b.type && a.bytes == b.bytes && (a.mode == b.mode || a.type != '-');
}

void PrintTo(const filestate& f, std::ostream* os) {
  *os << f.type << " " << f.bytes << " " << std::oct << f.mode;
}

filestate stateof(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {'?', "", 0};
  filestate f;
  f.mode = st.st_mode & 07777u;
  if (S_ISLNK(st.st_mode)) f.type = 'l';
  if (S_ISFIFO(st.st_mode)) f.type = 'p';
  if (S_ISDIR(st.st_mode)) f.type = 'd';
  if (S_ISREG(st.st_mode)) f.bytes = readfile(p);
  return f;
}

// The run happens in work/, beside which stands the file "victim" (precious, 0600).
struct outcase {
  std::string name;
  std::function<void(const fs::path& work)> setup;
  std::string file;  // work/in.txt
  std::vector<std::string> args;
  int code;
  std::string out, err;
  expectedfile x;       // work/x afterwards
  expectedfile victim;  // victim afterwards
};

constexpr expectedfile untouched = {'-', "precious", 0600};
constexpr expectedfile abcfile = {'-', "abc", 0666};
constexpr expectedfile absent = {'?', "", 0};

void linkto(const fs::path& work, const char* target) {
  fs::create_symlink(target, work / "x");
}

// clang-format off
const outcase outcases[] = {
    {"symlinktoafileoutside", [](const fs::path& w) { linkto(w, "../victim"); }, abc666, {"-du", "in.txt"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", abcfile, untouched},
    {"danglingsymlink", [](const fs::path& w) { linkto(w, "../nowhere"); }, abc666, {"-du", "in.txt"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", abcfile, untouched},
    {"hardlinktoafileoutside", [](const fs::path& w) { fs::create_hard_link(w / "../victim", w / "x"); }, abc666, {"-du", "in.txt"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", abcfile, untouched},
    {"fifo", [](const fs::path& w) { ::mkfifo((w / "x").c_str(), 0644); }, abc666, {"-du", "in.txt"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", abcfile, untouched},
    {"directory", [](const fs::path& w) { fs::create_directory(w / "x"); }, abc666, {"-du", "in.txt"}, 2,
     "", "x: Is a directory\n", {'d', "", 0}, untouched},
    {"existingfilereplaced", [](const fs::path& w) { writefile(w / "x", "old"); ::chmod((w / "x").c_str(), 0600); }, abc666, {"-d", "in.txt"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", abcfile, untouched},
    {"existingfilekeptwhenthebodybreaksoff", [](const fs::path& w) { writefile(w / "x", "old"); ::chmod((w / "x").c_str(), 0600); }, brokenbody, {"-du", "in.txt"}, 7,
     "UUDECODING [in.txt] to [x]\n", "vorn: in.txt:2: the body breaks off\nError in Encoded file.\nvorn: x: incomplete; what was decoded is kept in x.part\n", {'-', "old", 0600}, untouched},
    // Nothing half-done takes the name: what was decoded is kept as x.part.
    {"newfilekeepswhatwasdecodedaspart", nullptr, brokenbody, {"-du", "in.txt"}, 7,
     "UUDECODING [in.txt] to [x]\n", "vorn: in.txt:2: the body breaks off\nError in Encoded file.\nvorn: x: incomplete; what was decoded is kept in x.part\n", absent, untouched},
    {"wholebodywithoutendlinereplaces", [](const fs::path& w) { writefile(w / "x", "old"); }, "begin 666 x\n#86)C\n \n", {"-du", "in.txt"}, 4,
     "UUDECODING [in.txt] to [x]\n", "vorn: in.txt:3: the line after the body is not the end line\nNo 'end' marker was found in the input file.\n", abcfile, untouched},
    {"outfileonthecommandlinefollowsitslink", [](const fs::path& w) { linkto(w, "../victim"); }, abc666, {"-du", "in.txt", "x"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", {'l', "", 0}, abcfile},
    {"emptyzerolineundernormal", nullptr, "begin 666 x\n#86)C\n\nend\n", {"-du", "in.txt"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", abcfile, untouched},
    {"emptyzerolineunderquote", nullptr, "begin 666 x\n#86)C\n\nend\n", {"-dq", "in.txt"}, 0,
     "UUDECODING [in.txt] to [x]\n", "", abcfile, untouched},
    {"modedigitsendatablank", nullptr, "begin 668 x\n#86)C\n \nend\n", {"-du", "in.txt"}, 3,
     "", "vorn: in.txt: 4 lines read, not a begin line among them\nvorn: in.txt:4: no begin line\nNo 'begin' marker was found in the input file.\n", absent, untouched},
};
// clang-format on

void PrintTo(const outcase& c, std::ostream* os) {
  *os << c.name;
}

class output : public ::testing::TestWithParam<outcase> {};

TEST_P(output, row) {
  const outcase& c = GetParam();
  scratch d;
  const fs::path work = d / "work";
  fs::create_directory(work);
  d.put("victim", "precious");
  ::chmod((d / "victim").c_str(), 0600);
  writefile(work / "in.txt", c.file);
  if (c.setup) c.setup(work);
  runoptions o;
  o.inchild = [] { ::umask(077); };  // the begin line's mode is not subject to it
  const runresult r = runvorn(work, c.args, o);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(stateof(work / "x"), filestate(c.x));
  EXPECT_EQ(stateof(d / "victim"), filestate(c.victim));
  std::set<std::string> expected = {"victim", "work", "work/in.txt"};
  // A link is listed under the name of what it points to.
  if (c.x.type != '?' && c.x.type != 'l') expected.insert("work/x");
  if (c.err.find("kept in x.part") != std::string::npos) {
    expected.insert("work/x.part");
    EXPECT_TRUE(readfile(work / "x.part") == fortyfive);
  }
  EXPECT_EQ(d.files(), expected);  // no temporary file left, nothing made outside
}

INSTANTIATE_TEST_SUITE_P(rows, output, ::testing::ValuesIn(outcases),
                         [](const auto& p) { return p.param.name; });

TEST(output, namewithanescapebyteisshownnotsent) {
  scratch d;
  d.put("in.txt", "begin 644 a\033]0;owned\007b\n#86)C\n \nend\n");
  const runresult r = runvorn(d.dir(), {"-du", "in.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "UUDECODING [in.txt] to [a\\033]0;owned\\007b]\n");
  EXPECT_EQ(d.get("a\033]0;owned\007b"), "abc");
}

TEST(output, brokenpipeonstandardoutputstillcompletesthefile) {
  scratch d;
  std::string bytes(200000, 'z');
  d.put("big", bytes);
  ASSERT_EQ(runvorn(d.dir(), {"-ex", "big", "big.xxe"}).code, 0);
  runoptions o;
  o.brokenstdout = true;
  // The progress line meets a pipe whose reader has gone: the file is still made, and the run
  // ends quietly as filters do, by SIGPIPE.
  const runresult r = runvorn(d.dir(), {"-dx", "big.xxe", "back"}, o);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(d.get("back") == bytes);
  // The data itself to such a pipe: no message, SIGPIPE.
  const runresult piped = runvorn(d.dir(), {"-dx", "--quiet", "big.xxe", "-"}, o);
  EXPECT_EQ(piped.signal, SIGPIPE);
  EXPECT_EQ(piped.err, "");
  // A parent that ignores SIGPIPE gets exit code 2, still without a message.
  runoptions ignoring = o;
  ignoring.inchild = [] { ::signal(SIGPIPE, SIG_IGN); };
  const runresult ignored = runvorn(d.dir(), {"-dx", "--quiet", "big.xxe", "-"}, ignoring);
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.code, 2);
  EXPECT_EQ(ignored.err, "");
}

// A file size limit makes the write fail (File too large); it must not kill the run and leave
// the temporary file behind. Nothing stood under the name, so the bytes written so far stay.
TEST(output, filesizelimitisafailedwrite) {
  scratch d;
  std::string body = "begin 644 x\n";
  for (int i = 0; i < 200; ++i) body += brokenbody.substr(12);
  d.put("in.txt", body + " \nend\n");
  runoptions o;
  o.inchild = [] {
    ::signal(SIGXFSZ, SIG_DFL);
    const struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  const runresult r = runvorn(d.dir(), {"-du", "in.txt"}, o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "x: File too large\nvorn: x: incomplete; what was decoded is kept in x.part\n");
  EXPECT_EQ(d.files(), (std::set<std::string>{"in.txt", "x.part"}));
  std::string first;
  while (first.size() < 4096) first += "abc";
  EXPECT_TRUE(d.get("x.part") == first.substr(0, 4096));
}

// A decode held in the middle of its body by a FIFO input, while the test acts on the folder.
class heldrun {
 public:
  heldrun(const fs::path& cwd, const std::vector<std::string>& args) : cwd_(cwd) {
    ::mkfifo((cwd / "in.fifo").c_str(), 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      std::vector<std::string> words = {VORN_BINARY};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    fifo_ = ::open((cwd / "in.fifo").c_str(), O_WRONLY);
  }
  ~heldrun() {
    if (fifo_ >= 0) ::close(fifo_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  void send(const std::string& text) const {
    ASSERT_EQ(::write(fifo_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Waits until the run has made its temporary file (named, or unnamed and seen only among
  // its open files); true when it has.
  bool waitfortemporary() const {
    const std::string folder = fs::canonical(cwd_).string() + "/";
    for (int i = 0; i < 5000; ++i) {
      for (const auto& e : fs::directory_iterator(cwd_))
        if (e.path().filename().string().starts_with(".vorn-")) return true;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (target.starts_with(folder) && target.find("in.fifo") == std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Ends the input and returns the wait status.
  int finish() {
    ::close(fifo_);
    fifo_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  fs::path cwd_;
  pid_t pid_ = -1;
  int fifo_ = -1;
};

TEST(output, protectreplacesnothingthatappearsduringtherun) {
  scratch d;
  heldrun run(d.dir(), {"-dup", "in.fifo"});
  run.send("begin 644 x\n#86)C\n");
  ASSERT_TRUE(run.waitfortemporary());
  d.put("x", "appeared");
  run.send(" \nend\n");
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6);
  EXPECT_EQ(d.get("x"), "appeared");
  EXPECT_EQ(d.files(), (std::set<std::string>{"in.fifo", "x"}));
}

TEST(output, interruptedrunleavesnotemporaryfile) {
  // Every terminating signal, and one that cannot be caught.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGKILL}) {
    scratch d;
    heldrun run(d.dir(), {"-du", "in.fifo"});
    run.send("begin 644 x\n#86)C\n");
    ASSERT_TRUE(run.waitfortemporary());
    ::kill(run.pid(), sig);
    const int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_EQ(d.files(), (std::set<std::string>{"in.fifo"})) << sig;
  }
}

// An outfile named on the command line that stands there is replaced only by a whole result:
// an interrupted or failed run leaves it as it was, and nothing beside it.
TEST(output, anoutfilegivenstaysasitwaswhentherundoesnotend) {
  for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
    scratch d;
    d.put("keep.bin", "what the user had");
    ::chmod((d / "keep.bin").c_str(), 0640);
    heldrun run(d.dir(), {"-du", "in.fifo", "keep.bin"});
    run.send("begin 644 x\n#86)C\n");
    ASSERT_TRUE(run.waitfortemporary());
    ::kill(run.pid(), sig);
    run.finish();
    EXPECT_EQ(d.get("keep.bin"), "what the user had") << sig;
    EXPECT_EQ(d.files(), (std::set<std::string>{"in.fifo", "keep.bin"})) << sig;
  }
  // A body that breaks off: exit 7, the file as it was.
  scratch d;
  d.put("keep.bin", "what the user had");
  d.put("in.txt", "begin 644 x\nM86)C\n");
  const runresult r = runvorn(d.dir(), {"-du", "in.txt", "keep.bin"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(d.get("keep.bin"), "what the user had");
  EXPECT_EQ(d.files(), (std::set<std::string>{"in.txt", "keep.bin"}));
}

// A whole result replaces it: an encode keeps the file's permission bits, a decode gives it the
// begin line's; through a link the file it leads to is replaced, and the link stays.
TEST(output, anoutfilegivenisreplacedwhole) {
  scratch d;
  d.put("in.bin", "abc");
  d.put("old.txt", std::string(100000, 'x'));
  ::chmod((d / "old.txt").c_str(), 0600);
  ASSERT_EQ(runvorn(d.dir(), {"-eu", "in.bin", "old.txt"}).code, 0);
  EXPECT_EQ(d.get("old.txt"), "begin 644 in.bin\n#86)C\n \nend\n");
  EXPECT_EQ(d.mode("old.txt"), 0600u);
  fs::create_directory(d / "sub");
  d.put("sub/target", "old");
  fs::create_symlink("sub/target", d / "link");
  d.put("enc.txt", "begin 640 y\n#86)C\n`\nend\n");
  ASSERT_EQ(runvorn(d.dir(), {"-du", "enc.txt", "link"}).code, 0);
  EXPECT_TRUE(fs::is_symlink(d / "link"));
  EXPECT_EQ(d.get("sub/target"), "abc");
  EXPECT_EQ(d.mode("sub/target"), 0640u);
  // (The listing names the link by what it leads to.)
  EXPECT_EQ(d.files(),
            (std::set<std::string>{"enc.txt", "in.bin", "old.txt", "sub", "sub/target"}));
}

// The name an encode derives is made as a decoded file's is: a link planted there is replaced,
// never written through.
TEST(output, anencodereplacesalinkatitsderivedname) {
  scratch d;
  d.put("x.bin", "abc");
  d.put("victim", "precious");
  fs::create_symlink("victim", d / "x.UUE");
  const runresult r = runvorn(d.dir(), {"-eu", "x.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(d.get("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(d / "x.UUE"));
  EXPECT_EQ(d.get("x.UUE"), "begin 644 x.bin\n#86)C\n \nend\n");
}

}  // namespace
}  // namespace vorn::testing
