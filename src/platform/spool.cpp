#include "platform/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.hpp"

namespace vorn::platform {

spool::~spool() {
  if (fd_ >= 0) ::close(fd_);
}

bool spool::create() {
  const char* tmp = std::getenv("TMPDIR");
  for (const std::string& dir :
       {std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"), std::string(".")}) {
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    // Where the filesystem has no unnamed files: a name of its own, removed at once.
    std::string pattern = dir + "/.vorn-spool-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      (void)::unlink(pattern.c_str());
      return true;
    }
  }
  error_ = errno;
  return false;
}

bool spool::createin(const std::string& folder) {
  std::string name;
  fd_ = createtemporary(name, folder);
  if (fd_ >= 0 && name.empty()) {
    folder_ = folder;
    // Its room is its owner's to reserve: what it holds may become a file as it is.
    reserved_ = failedreserve;
    return true;
  }
  error_ = fd_ >= 0 ? EOPNOTSUPP : errno;
  // A file with a name would be left behind by a process that is killed.
  if (fd_ >= 0) ::close(fd_), (void)::unlink(name.c_str()), fd_ = -1;
  return false;
}

bool spool::writeat(const char* data, size_t n, std::uint64_t offset) {
  // Room is found ahead, in steps that double, so each write is not one more allocation;
  // none is kept past the spool's life. Not fatal: the write itself says whether it fits.
  constexpr std::uint64_t firststep = 1024 * 1024;
  if (offset + n > reserved_ && reserved_ != failedreserve) {
    const std::uint64_t to = std::max(offset + n, std::max(2 * reserved_, firststep));
    reserved_ = reservespace(fd_, reserved_, to - reserved_) ? to : failedreserve;
  }
  while (n > 0) {
    const ssize_t k = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      error_ = k < 0 ? errno : EIO;
      return false;
    }
    data += k, n -= static_cast<size_t>(k), offset += static_cast<std::uint64_t>(k);
  }
  return true;
}

size_t spool::readat(char* data, size_t n, std::uint64_t offset) {
  return platform::readat(fd_, data, n, offset, error_);
}

}  // namespace vorn::platform
