// A spool: a temporary file of the run's own that is written and read at any offset, and that
// has no name, so nothing is left of it however the process ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::platform {

class spool {
 public:
  spool() = default;
  spool(const spool&) = delete;
  spool& operator=(const spool&) = delete;
  ~spool();

  // Creates it in $TMPDIR (or /tmp), else in the current folder. False with errno set.
  bool create();
  // Writes n bytes at `offset`; false with errno set (see error) when the write fails.
  bool writeat(const char* data, size_t n, std::uint64_t offset);
  // Reads up to n bytes from `offset`; the number read, 0 at the end or on failure.
  size_t readat(char* data, size_t n, std::uint64_t offset);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace vorn::platform
