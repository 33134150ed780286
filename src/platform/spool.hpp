// A spool: a temporary file of the run's own that is written and read at any offset, and that
// has no name, so nothing is left of it however the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::platform {

class spool {
 public:
  spool() = default;
  spool(const spool&) = delete;
  spool& operator=(const spool&) = delete;
  ~spool();

  // Creates it in $TMPDIR (or /tmp), else in the current folder. False with errno set.
  bool create();
  // Creates it in `folder` as a file with no name that can take one there (see
  // createtemporary): what it holds can become a file of that folder without a copy. False
  // where the filesystem has no such files, or on failure.
  bool createin(const std::string& folder);
  // The folder createin made it in (empty for create).
  const std::string& folder() const { return folder_; }
  int fd() const { return fd_; }
  // Gives the descriptor away: the spool no longer holds or closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Writes n bytes at `offset`; false with errno set (see error) when the write fails.
  bool writeat(const char* data, size_t n, std::uint64_t offset);
  // Reads up to n bytes from `offset`; the number read, 0 at the end or on failure.
  size_t readat(char* data, size_t n, std::uint64_t offset);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string folder_;
  // The room reserved on the disk so far, from the start.
  static constexpr std::uint64_t failedreserve = ~std::uint64_t{0};
  std::uint64_t reserved_ = 0;
};

}  // namespace vorn::platform
