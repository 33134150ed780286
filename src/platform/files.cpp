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

namespace vorn::platform {

bool pathexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isdirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool samefile(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  if (::fstat(fd, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

long long regularsize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

unsigned permissionbits(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode) & 0777u;
}

bool applypermissions(int fd, unsigned mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  return ::fchmod(fd, static_cast<mode_t>(mode & 0777u)) == 0;
}

unsigned defaultpermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

int createtemporary(std::string& name) {
  char pattern[] = ".vorn-XXXXXX";
  const int fd = ::mkostemp(pattern, O_CLOEXEC);
  if (fd >= 0) name = pattern;
  return fd;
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

namespace {

// The file to remove on a signal; written only while no handler can run.
char pendingname[64];
volatile sig_atomic_t pending = 0;
constexpr int cleanupsignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeandend(int sig) {
  if (pending) (void)::unlink(pendingname);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void removeonsignal(const std::string& name) {
  forgetonsignal();
  if (name.size() >= sizeof pendingname) return;
  std::memcpy(pendingname, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pending = 1;
  struct sigaction sa {};
  sa.sa_handler = removeandend;
  sigemptyset(&sa.sa_mask);
  for (int sig : cleanupsignals) {
    struct sigaction old {};
    // A signal the caller's parent set to be ignored stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    (void)::sigaction(sig, &sa, nullptr);
  }
}

void forgetonsignal() {
  pending = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace vorn::platform
