#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.hpp"

namespace vorn::platform {

namespace {

filestatus fromstat(int result, const struct stat& st) {
  filestatus f;
  if (result != 0) {
    f.error = errno;
    return f;
  }
  f.known = true;
  f.regular = S_ISREG(st.st_mode);
  f.directory = S_ISDIR(st.st_mode);
  f.symlink = S_ISLNK(st.st_mode);
  f.pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  f.size = f.regular ? static_cast<long long>(st.st_size) : -1;
  f.permissions = static_cast<unsigned>(st.st_mode) & 0777u;
  f.device = static_cast<std::uint64_t>(st.st_dev);
  f.inode = static_cast<std::uint64_t>(st.st_ino);
  return f;
}

}  // namespace

filestatus statusof(int fd) {
  struct stat st {};
  const int r = ::fstat(fd, &st);
  return fromstat(r, st);
}

filestatus statusof(const std::string& path) {
  struct stat st {};
  const int r = ::stat(path.c_str(), &st);
  return fromstat(r, st);
}

filestatus lstatusof(const std::string& path) {
  struct stat st {};
  const int r = ::lstat(path.c_str(), &st);
  return fromstat(r, st);
}

const filestatus& standardoutput() {
  static const filestatus out = statusof(STDOUT_FILENO);
  return out;
}

bool setpermissions(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode & 0777u)) == 0;
}

bool reservespace(int fd, std::uint64_t from, std::uint64_t bytes) {
  if (bytes == 0) return false;
  int r;
  do {
    r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(bytes));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool releasebeyond(int fd, std::uint64_t size) {
  // Truncating to the size it has frees the blocks kept beyond it.
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool pathexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isregularfile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool samepath(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

size_t readat(int fd, char* dst, size_t n, std::uint64_t at, int& err) {
  size_t done = 0;
  while (done < n) {
    const ssize_t k = ::pread(fd, dst + done, n - done, static_cast<off_t>(at + done));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) err = errno;
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
  return done;
}

bool sameopenfile(int a, int b) {
  struct stat first {
  }, second{};
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

std::atomic<bool> umaskbysetting{false};
std::mutex umaskswap;

// The umask as Linux shows it in /proc/self/status (since 4.7), read without changing it; -1
// where it is not shown.
int shownumask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The line comes second, after the name (whose line breaks the kernel writes escaped).
  char text[1024];
  size_t got = 0;
  while (got < sizeof text - 1) {
    const ssize_t k = ::read(fd, text + got, sizeof text - 1 - got);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  ::close(fd);
  text[got] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr) return -1;
  char* end = nullptr;
  const unsigned long mask = std::strtoul(line + 7, &end, 8);
  if (end == line + 7 || (*end != '\n' && *end != '\0') || mask > 0777) return -1;
  return static_cast<int>(mask);
}

// Setting the umask is the only other way to learn it. Our own callers take turns, so none
// reads another's stand-in and keeps it; the stand-in keeps others from a file that another
// thread of the process makes meanwhile.
mode_t umaskbyswapping() {
  const std::lock_guard<std::mutex> turn(umaskswap);
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

}  // namespace

void umaskreadbysetting() {
  umaskbysetting.store(true, std::memory_order_relaxed);
}

unsigned defaultpermissions() {
  mode_t mask;
  if (umaskbysetting.load(std::memory_order_relaxed)) {
    mask = ::umask(0);
    ::umask(mask);
  } else {
    const int shown = shownumask();
    mask = shown >= 0 ? static_cast<mode_t>(shown) : umaskbyswapping();
  }
  return 0666u & ~static_cast<unsigned>(mask);
}

namespace {

// The /proc path under which an open file can be linked into a folder.
std::string procpath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Links the file open on fd under `to`, which must not exist.
bool linkfd(int fd, const std::string& to) {
  return ::linkat(AT_FDCWD, procpath(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

int createtemporary(std::string& name, const std::string& folder) {
  name.clear();
  // Whether /proc lets an unnamed file be linked; it does not change within a run.
  static int procworks = -1;
  // No name until it is complete: nothing is left behind, whatever ends the process.
  if (procworks != 0) {
    const int fd =
        keepclearofstandard(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd >= 0) {
      if (procworks < 0) procworks = ::access(procpath(fd).c_str(), F_OK) == 0 ? 1 : 0;
      if (procworks == 1) return fd;
      ::close(fd);  // without /proc it could never be given a name
    }
  }
  std::string pattern = (folder == "." ? std::string() : folder + "/") + ".vorn-XXXXXX";
  const int named = keepclearofstandard(::mkostemp(pattern.data(), O_CLOEXEC));
  if (named >= 0) name = pattern;
  return named;
}

bool placefile(const std::string& from, const std::string& to, bool noreplace) {
  if (!noreplace) return ::rename(from.c_str(), to.c_str()) == 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The filesystem cannot rename without replacing; a link fails where anything stands.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  (void)::unlink(from.c_str());
  return true;
}

bool placetemporary(int fd, std::string& name, const std::string& to, bool noreplace,
                    bool standing) {
  if (!name.empty()) {
    if (!placefile(name, to, noreplace)) return false;
    name.clear();
    return true;
  }
  if (noreplace) return linkfd(fd, to);
  // Where nothing stands, the link alone does it.
  if (!standing) {
    if (linkfd(fd, to)) return true;
    if (errno != EEXIST) return false;
  }
  // Replacing: linked under a name of its own beside it first, then renamed over whatever
  // stands.
  static const std::string pid = std::to_string(::getpid());
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
  for (unsigned n = 0;; ++n) {
    const std::string own = folder + ".vorn-" + pid + "-" + std::to_string(n);
    if (linkfd(fd, own)) {
      if (::rename(own.c_str(), to.c_str()) == 0) return true;
      const int err = errno;
      (void)::unlink(own.c_str());
      errno = err;
      return false;
    }
    if (errno != EEXIST || n > 100) return false;
  }
}

std::span<const int> terminatingsignals() {
  static const std::vector<int> list = [] {
    std::vector<int> l = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                          SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                          SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#if defined(SIGSTKFLT)
    l.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) l.push_back(sig);
    return l;
  }();
  return list;
}

namespace {

// The file to remove on a signal; written only while no handler can run.
char pendingname[64];
volatile sig_atomic_t pending = 0;
// Files of a set that waits to be placed whole (a split encode's parts): changed only while
// every terminating signal is held back, so the handler never meets the list half changed.
std::vector<std::string>* stagedfiles = nullptr;

extern "C" void removeandend(int sig) {
  if (pending) (void)::unlink(pendingname);
  if (stagedfiles != nullptr)
    for (const std::string& name : *stagedfiles) (void)::unlink(name.c_str());
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void installremoval();

// Runs `change` with every terminating signal held back.
template <class F>
void withsignalsheld(F change) {
  sigset_t all, old;
  sigemptyset(&all);
  for (int sig : terminatingsignals()) sigaddset(&all, sig);
  (void)::pthread_sigmask(SIG_BLOCK, &all, &old);
  change();
  (void)::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void removestagedonsignal(const std::string& name) {
  withsignalsheld([&] {
    if (stagedfiles == nullptr) stagedfiles = new std::vector<std::string>;
    stagedfiles->push_back(name);
  });
  installremoval();
}

void forgetstaged() {
  withsignalsheld([] {
    if (stagedfiles != nullptr) stagedfiles->clear();
  });
}

void removeonsignal(const std::string& name) {
  forgetonsignal();
  if (name.size() >= sizeof pendingname) return;
  std::memcpy(pendingname, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pending = 1;
  installremoval();
}

namespace {

void installremoval() {
  // Once per run: the handler reads the names, so later files need only set them.
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = removeandend;
  sigemptyset(&sa.sa_mask);
  for (int sig : terminatingsignals()) {
    struct sigaction old {};
    // A signal the caller's parent set to be ignored stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    (void)::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

void forgetonsignal() {
  pending = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace vorn::platform
