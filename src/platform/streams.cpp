#include "platform/streams.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/console.hpp"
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
  status_ = statusof(fd_);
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
  beside_ = 0;
  return true;
}

bool infile::canrewind() const {
  return fd_ < 0 || ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

bool infile::open(const std::string& path) {
  int fd = keepclearofstandard(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  status_ = statusof(fd);
  if (status_.directory) {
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
    if (k > 0 && observer_ != nullptr) observer_(context_, total_ + beside_);
    return k;
  }
  for (;;) {
    ssize_t k = ::read(fd_, dst, n);
    if (k > 0) {
      total_ += static_cast<size_t>(k);
      if (observer_ != nullptr) observer_(context_, total_ + beside_);
    }
    if (k >= 0) return static_cast<size_t>(k);
    if (errno == EINTR) continue;
    failed_ = true;
    error_ = errno;
    return 0;
  }
}

size_t infile::read(char* dst, size_t n) {
  return read(dst, n, UINT64_MAX);
}

size_t infile::read(char* dst, size_t n, std::uint64_t end) {
  size_t got = 0;
  while (got < n) {
    const size_t k = readsome(dst + got, n - got);
    if (k == 0) break;
    got += k;
    if (total_ >= end) break;
  }
  return got;
}

size_t infile::readplanned(char* dst, size_t n, std::uint64_t left, bool& grew) {
  const size_t want = static_cast<size_t>(std::min<std::uint64_t>(n, left));
  const size_t got = want > 0 ? read(dst, want) : 0;
  if (got == left) {
    char extra;
    grew = read(&extra, 1) > 0;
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

namespace {

// Up to this size a buffer comes from the heap, whose free space the start of the process
// already holds; a mapping would cost two system calls.
#if defined(VORN_HEAP_PAGEBUFFERS)
constexpr size_t heaplimit = SIZE_MAX;
#else
constexpr size_t heaplimit = 64 * 1024;
#endif

// The mapped buffers freed last (a run's input block and output buffer), kept for the next
// that fit them.
struct sparebuffer {
  char* at = nullptr;
  size_t size = 0;
};
sparebuffer spares[2];

}  // namespace

void pagefree::operator()(char* p) const {
  if (size <= heaplimit) {
    ::operator delete[](p, std::align_val_t{pagesize});
    return;
  }
  for (sparebuffer& b : spares) {
    if (b.at != nullptr) continue;
    b = {p, size};
    return;
  }
  ::munmap(p, size);
}

namespace {

// From this size a buffer is mapped on huge pages: a fresh page costs about the same to zero
// whatever its size, so one fault serves 2 MiB instead of 512. Measured paired here (encode
// and decode to a new file): 1.15x slower for a 64 KiB file, even at 256 KiB, 5 % faster at
// 512 KiB, 13-19 % at 1 MiB, 17 % at 2 MiB. Its pages are all resident once touched, so
// memory grows by up to 1 MiB per buffer.
constexpr size_t hugefrom = 512 * 1024;
constexpr size_t hugepage = 2 * 1024 * 1024;

pagebuffer maphuge(size_t size) {
  const size_t whole = (size + hugepage - 1) / hugepage * hugepage;
  // Mapped one huge page larger, so that a huge page's boundary can start it.
  void* q =
      ::mmap(nullptr, whole + hugepage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (q == MAP_FAILED) throw std::bad_alloc();
  char* const base = static_cast<char*>(q);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
  char* const aligned = base + ((hugepage - at % hugepage) % hugepage);
  if (aligned > base) ::munmap(base, static_cast<size_t>(aligned - base));
  char* const end = base + whole + hugepage;
  if (end > aligned + whole)
    ::munmap(aligned + whole, static_cast<size_t>(end - (aligned + whole)));
  // Where the system takes no advice, these are ordinary pages.
  (void)::madvise(aligned, whole, MADV_HUGEPAGE);
  return pagebuffer(aligned, pagefree{whole});
}

}  // namespace

pagebuffer makepagebuffer(size_t size) {
  // Not cleared: a page is touched only where data is put, so a small run touches one or two.
  if (size <= heaplimit)
    return pagebuffer(new (std::align_val_t{pagesize}) char[size], pagefree{size});
  // A kept one at most twice the size asked for serves; it is freed under its own size.
  for (sparebuffer& b : spares) {
    if (b.at == nullptr || b.size < size || b.size / 2 > size) continue;
    const sparebuffer kept = b;
    b = {};
    return pagebuffer(kept.at, pagefree{kept.size});
  }
  if (size >= hugefrom) return maphuge(size);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return pagebuffer(static_cast<char*>(p), pagefree{size});
}

// The buffer is made at the first write, so expect can still size it.
outfile::outfile(size_t capacity) : capacity_(std::max(capacity, smallestcapacity)) {}

// An output of a known size starts on a small buffer, which the pages it had just before serve
// again and a fresh one costs only a few faults, and takes the large one only once it has proved
// large. Measured paired here, 1 MiB decoded to a new file: after a pause of 4 s 1.11x `cat`
// with a buffer of 1 MiB on a huge page (its first write waits for the host to give the page
// back), 1.01x with 128 KiB; right after a run 1.13x and 1.10x.
constexpr size_t startcapacity = 128 * 1024;
// Past this many bytes the larger writes of the full buffer pay for its fresh pages: measured
// paired, a 4 MiB decode is 0.92-0.93x `cat` with the full buffer against 1.01-1.05x with
// 128 KiB in both states, and 2 MiB 1.02x and 1.26x (after a pause) against 1.06x and 1.07x.
constexpr std::uint64_t growafter = 2 * 1024 * 1024;

// Room for the buffered bytes to start anywhere in the first page.
void outfile::allocate() {
  if (sized_ && capacity_ > startcapacity && position_ - origin_ < growafter) {
    full_ = capacity_;
    capacity_ = startcapacity;
  }
  buf_ = makepagebuffer(capacity_ + pagesize);
}

// Once the buffer is empty and the output large, the buffer takes its full size.
void outfile::grow() {
  if (full_ <= capacity_ || used_ != 0 || position_ - origin_ < growafter) return;
  capacity_ = full_;
  // The small one goes back to the system before the large one is touched: kept as a spare,
  // its pages would stay resident beside the large one's to the end (128 KiB of a large
  // file's peak), for the rare run that writes a small file after a large one.
  const size_t small = buf_.get_deleter().size;
  if (small > heaplimit) ::munmap(buf_.release(), small);
  buf_.reset();
  buf_ = makepagebuffer(capacity_ + pagesize);
}

void outfile::expect(std::uint64_t bytes, bool reserve) {
  if (bytes == 0) return;  // not known: the buffer stays as large as it is
  sized_ = true;
  if (!buf_) {
    const std::uint64_t pages = (bytes + pagesize - 1) / pagesize * pagesize;
    capacity_ = static_cast<size_t>(
        std::min<std::uint64_t>(capacity_, std::max<std::uint64_t>(pages, smallestcapacity)));
  }
  expected_ = reserve ? bytes : 0;
}

outfile::outfile(std::string* sink, size_t capacity) : outfile(capacity) {
  sink_ = sink;
}

outfile::~outfile() {
  close();
}

bool outfile::open(const std::string& path, bool exclusive) {
  int fd = keepclearofstandard(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666));
  if (fd < 0) return false;
  fd_ = fd;
  status_ = statusof(fd_);
  fitdevice(status_.regular);
  return true;
}

bool outfile::openinplace(const std::string& path, bool exclusive, bool fresh, bool& created) {
  created = false;
  int fd = -1;
  if (exclusive || fresh) {
    fd = keepclearofstandard(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd >= 0) created = true;
    if (fd < 0 && (exclusive || errno != EEXIST)) return false;
  }
  if (fd < 0) fd = keepclearofstandard(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd < 0) return false;
  fd_ = fd;
  status_ = statusof(fd_);
  fitdevice(status_.regular);
  return true;
}

bool outfile::empty() {
  if (!status_.regular || status_.size <= 0) return true;
  if (::ftruncate(fd_, 0) != 0) return false;
  status_.size = 0;
  return true;
}

void outfile::fitdevice(bool regular) {
  // Measured paired on 64 MiB: to /dev/null 128 KiB to 1 MiB make no difference; into a pipe
  // 128 KiB is 5-12 % faster than 256 KiB and 64 KiB, the pipe's own capacity, 20-25 % faster
  // again: each write fills the pipe once, while its bytes are still in the cache.
  constexpr size_t devicecapacity = 256 * 1024, pipecapacity = 64 * 1024;
  if (!regular) capacity_ = std::min(capacity_, status_.pipe ? pipecapacity : devicecapacity);
}

void outfile::usestdout() {
  fd_ = STDOUT_FILENO;
  owned_ = false;
  status_ = standardoutput();
  const long long size = status_.size;
  fitdevice(status_.regular);
  // Standard output may be a file opened elsewhere, at any position; writes to one opened for
  // appending land at its end. Pipes and terminals have no position: any phase will do.
  const int flags = ::fcntl(fd_, F_GETFL);
  off_t at = -1;
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    at = static_cast<off_t>(size);
  } else {
    at = ::lseek(fd_, 0, SEEK_CUR);
  }
  position_ = origin_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  start_ = static_cast<size_t>(position_ % pagesize);
}

bool outfile::drain() {
  if (used_ == 0) return true;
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

void outfile::flushformore() {
  // A file larger than its buffer has its room found ahead of the writes, before the first
  // and then in steps that at least double, up to the size expected: an estimate far too
  // large costs at most about what was written again. One that fits the buffer is written by
  // one call and gains nothing from it.
  constexpr std::uint64_t firststep = 16 * 1024 * 1024;
  const std::uint64_t end = position_ + used_;
  // A buffer that starts small reserves from where the full one would have: an output that
  // fits the full buffer is not reserved for (and then cut back at close, which waits for
  // its pages to be written).
  const bool fullsize = full_ == 0 || end >= full_;
  if (expected_ > reservedsize_ && !failed_ && fd_ >= 0 && end > reservedsize_ && fullsize) {
    const std::uint64_t to = std::min(expected_, std::max({end, 2 * reservedsize_, firststep}));
    if (reservespace(fd_, reservedsize_, to - reservedsize_)) {
      reserved_ = true;
      reservedsize_ = to;
    } else {
      expected_ = 0;  // the filesystem cannot: it is not asked again
    }
  }
  flush();
  grow();
}

void outfile::wrotebeside(std::uint64_t n, int err) {
  if (failed_) return;
  position_ += n;
  start_ = static_cast<size_t>(position_ % pagesize);
  if (err != 0) failed_ = true, error_ = err;
}

bool outfile::settle() {
  flush();
  release();
  return !failed_;
}

void outfile::release() {
  // Not a failure of the data: what was written stays whole either way.
  if (reserved_ && fd_ >= 0 && position_ < reservedsize_) (void)releasebeyond(fd_, position_);
  reserved_ = false;
}

void outfile::write(std::string_view bytes) {
  if (!buf_ && !bytes.empty()) allocate();
  while (!bytes.empty()) {
    size_t room = capacity_ - used_;
    if (room == 0) {
      flushformore();
      room = capacity_ - used_;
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
  release();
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
