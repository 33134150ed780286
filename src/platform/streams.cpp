#include "platform/streams.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files.hpp"

namespace vorn::platform {

infile::infile(std::string_view memory, size_t chunk)
    : memory_(memory), whole_(memory), chunk_(chunk) {}

infile::~infile() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

void infile::usestdin() {
  fd_ = STDIN_FILENO;
  owned_ = false;
}

bool infile::rewind() {
  if (fd_ < 0) {
    memory_ = whole_;
  } else if (::lseek(fd_, 0, SEEK_SET) != 0) {
    return false;
  }
  failed_ = false;
  error_ = 0;
  total_ = 0;
  return true;
}

bool infile::canrewind() const {
  return fd_ < 0 || ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

bool infile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  fd_ = fd;
  return true;
}

size_t infile::readsome(char* dst, size_t n) {
  if (failed_ || n == 0) return 0;
  if (fd_ < 0) {
    size_t k = std::min({n, memory_.size(), chunk_});
    std::memcpy(dst, memory_.data(), k);
    memory_.remove_prefix(k);
    total_ += k;
    if (k > 0 && observer_ != nullptr) observer_(context_, total_);
    return k;
  }
  for (;;) {
    ssize_t k = ::read(fd_, dst, n);
    if (k > 0) {
      total_ += static_cast<size_t>(k);
      if (observer_ != nullptr) observer_(context_, total_);
    }
    if (k >= 0) return static_cast<size_t>(k);
    if (errno == EINTR) continue;
    failed_ = true;
    error_ = errno;
    return 0;
  }
}

size_t infile::read(char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    size_t k = readsome(dst + got, n - got);
    if (k == 0) break;
    got += k;
  }
  return got;
}

constexpr size_t smallestcapacity = 1024;

// Fresh pages from the system read as zero without being written. Under AddressSanitizer the
// buffers come from the heap it watches, so a read past their end is caught.
#if defined(__SANITIZE_ADDRESS__)
#define VORN_HEAP_PAGEBUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VORN_HEAP_PAGEBUFFERS 1
#endif
#endif

void pagefree::operator()(char* p) const {
#if defined(VORN_HEAP_PAGEBUFFERS)
  ::operator delete[](p, std::align_val_t{pagesize});
#else
  ::munmap(p, size);
#endif
}

pagebuffer makepagebuffer(size_t size) {
#if defined(VORN_HEAP_PAGEBUFFERS)
  return pagebuffer(new (std::align_val_t{pagesize}) char[size](), pagefree{size});
#else
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return pagebuffer(static_cast<char*>(p), pagefree{size});
#endif
}

// Room for the buffered bytes to start anywhere in the first page.
outfile::outfile(size_t capacity)
    : capacity_(std::max(capacity, smallestcapacity)), buf_(makepagebuffer(capacity_ + pagesize)) {}

outfile::outfile(std::string* sink, size_t capacity) : outfile(capacity) {
  sink_ = sink;
}

outfile::~outfile() {
  close();
}

bool outfile::open(const std::string& path, bool exclusive) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666);
  if (fd < 0) return false;
  fd_ = fd;
  fitdevice(regularsize(fd_) >= 0);
  return true;
}

void outfile::fitdevice(bool regular) {
  constexpr size_t devicecapacity = 256 * 1024;
  if (!regular) capacity_ = std::min(capacity_, devicecapacity);
}

void outfile::usestdout() {
  fd_ = STDOUT_FILENO;
  owned_ = false;
  const long long size = regularsize(fd_);
  fitdevice(size >= 0);
  // Standard output may be a file opened elsewhere, at any position; writes to one opened for
  // appending land at its end. Pipes and terminals have no position: any phase will do.
  const int flags = ::fcntl(fd_, F_GETFL);
  off_t at = -1;
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    at = static_cast<off_t>(size);
  } else {
    at = ::lseek(fd_, 0, SEEK_CUR);
  }
  position_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  start_ = static_cast<size_t>(position_ % pagesize);
}

bool outfile::drain() {
  const char* const data = buf_.get() + start_;
  size_t done = 0;
  bool ok = true;
  int err = 0;
  if (sink_ != nullptr) {
    sink_->append(data, used_);
    done = used_;
  }
  while (done < used_ && fd_ >= 0) {
    ssize_t n = ::write(fd_, data + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ok = false;
      break;
    }
    if (n == 0) {  // a write that takes nothing would take nothing forever
      err = EIO;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // What follows goes where the file now stands.
  position_ += done;
  start_ = static_cast<size_t>(position_ % pagesize);
  used_ = 0;
  if (!ok) {
    failed_ = true;
    error_ = err;
  }
  return ok;
}

void outfile::flush() {
  if (failed_) {
    used_ = 0;
    return;
  }
  (void)drain();
}

void outfile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t room = capacity_ - used_;
    if (room == 0) {
      flush();
      room = capacity_;
    }
    size_t k = std::min(room, bytes.size());
    std::memcpy(buf_.get() + start_ + used_, bytes.data(), k);
    used_ += k;
    bytes.remove_prefix(k);
  }
}

bool outfile::close() {
  bool ok = true;
  if (!failed_ && used_ > 0) ok = drain();
  used_ = 0;
  if (fd_ >= 0 && !owned_) {
    fd_ = -1;
  } else if (fd_ >= 0) {
    if (::close(fd_) != 0 && ok && !failed_) {
      ok = false;
      failed_ = true;
      error_ = errno;
    }
    fd_ = -1;
  }
  return ok && !failed_;
}

}  // namespace vorn::platform
