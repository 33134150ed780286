// Runs the built vorn binary in a temporary directory and captures what it did.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vorn::testing {

namespace fs = std::filesystem;

struct runresult {
  int code = -1;  // exit code, or -1 when a signal ended the process
  int signal = 0;
  std::string out, err;
};

inline std::string readfile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void writefile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// For runoptions::inchild: files may grow to `bytes` only, and a write past that fails with
// EFBIG instead of ending the process.
inline std::function<void()> filesizelimit(rlim_t bytes) {
  return [bytes] {
    const struct rlimit lim = {bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::signal(SIGXFSZ, SIG_IGN);
  };
}

// A fresh directory for one test, removed afterwards.
class scratch {
 public:
  scratch() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-e2e-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  ~scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  void put(const std::string& name, const std::string& bytes) const {
    writefile(dir_ / name, bytes);
  }
  std::string get(const std::string& name) const { return readfile(dir_ / name); }
  bool has(const std::string& name) const { return fs::exists(fs::symlink_status(dir_ / name)); }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      names.insert(fs::relative(e.path(), dir_).string());
    return names;
  }
  unsigned mode(const std::string& name) const {
    struct stat st {};
    ::stat((dir_ / name).c_str(), &st);
    return st.st_mode & 07777u;
  }

 private:
  fs::path dir_;
};

struct runoptions {
  std::string input;                 // standard input
  bool closestdout = false;          // start with descriptor 1 closed
  bool pipeinput = false;            // standard input through a pipe, not a file
  bool brokenstdout = false;         // standard output a pipe whose reader has gone
  std::function<void()> inchild;     // runs in the child just before exec
  std::vector<std::string> wrapper;  // a command to run vorn under (strace, ...)
};

inline runresult runvorn(const fs::path& cwd, const std::vector<std::string>& args,
                         const runoptions& o = {}) {
  scratch io;
  io.put("stdin", o.input);
  const fs::path outp = io / "stdout", errp = io / "stderr";
  std::vector<std::string> words = o.wrapper;
  words.push_back(VORN_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int inpipe[2] = {-1, -1}, outpipe[2] = {-1, -1};
  if (o.pipeinput && ::pipe(inpipe) != 0) std::abort();
  if (o.brokenstdout && ::pipe(outpipe) != 0) std::abort();
  if (o.brokenstdout) ::close(outpipe[0]);  // no reader from the start
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    int in = o.pipeinput ? inpipe[0] : ::open((io / "stdin").c_str(), O_RDONLY);
    int out =
        o.brokenstdout ? outpipe[1] : ::open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    if (o.pipeinput) ::close(inpipe[1]);
    if (o.closestdout) ::close(1);
    // The common mask, whatever the test runner's, unless the test sets its own.
    ::umask(022);
    if (o.inchild) o.inchild();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (o.brokenstdout) ::close(outpipe[1]);
  if (o.pipeinput) {
    ::close(inpipe[0]);
    // A writer of its own, so input larger than the pipe cannot block this process.
    const pid_t writer = ::fork();
    if (writer == 0) {
      ::signal(SIGPIPE, SIG_IGN);
      size_t done = 0;
      while (done < o.input.size()) {
        const ssize_t n = ::write(inpipe[1], o.input.data() + done, o.input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
    ::close(inpipe[1]);
    ::waitpid(writer, nullptr, 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  runresult r;
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = readfile(outp);
  r.err = readfile(errp);
  return r;
}

// What the analysis asks before it decodes; the answer comes from standard input.
inline const std::string decodequestion = "Do you want to decode now? (Y to proceed, N to quit):";

// One table row run in a fresh folder that holds in.bin ("abc", mode 0644) and, unless intxt
// is empty, in.txt: checks the exit code, both output streams, and that the folder then holds
// just those files and `created` (with `bytes`).
struct folderrun {
  std::vector<std::string> args;
  std::string intxt;
  int code;
  std::string out, err;
  std::string created, bytes;
};

inline void checkfolderrun(const folderrun& c, const runoptions& o) {
  scratch d;
  d.put("in.bin", "abc");
  ::chmod((d / "in.bin").c_str(), 0644);
  std::set<std::string> expected = {"in.bin"};
  if (!c.intxt.empty()) d.put("in.txt", c.intxt), expected.insert("in.txt");
  if (!c.created.empty()) expected.insert(c.created);
  const runresult r = runvorn(d.dir(), c.args, o);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(d.files(), expected);
  if (!c.created.empty()) {
    EXPECT_EQ(d.get(c.created), c.bytes);
  }
}

// A named folderrun row whose standard input is `answer` (the analysis's key): the row of the
// tables of the encoding forms.
struct formrow {
  std::string name;
  std::string file;  // in.txt
  std::vector<std::string> args;
  std::string answer;
  int code;
  std::string out, err;
  std::string created, bytes;
};

inline void PrintTo(const formrow& c, std::ostream* os) {
  *os << c.name;
}

inline void checkformrow(const formrow& c) {
  runoptions o;
  o.input = c.answer;
  checkfolderrun({c.args, c.file, c.code, c.out, c.err, c.created, c.bytes}, o);
}

}  // namespace vorn::testing
