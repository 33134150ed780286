// Runs the built vorn binary in a temporary directory and captures what it did.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    int in = ::open((io / "stdin").c_str(), O_RDONLY);
    int out = ::open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    if (o.closestdout) ::close(1);
    if (o.inchild) o.inchild();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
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

}  // namespace vorn::testing
