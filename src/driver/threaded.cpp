#include "driver/threaded.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/kernels.hpp"
#include "driver/failures.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

// A thread's chunk: about 1 MiB of text, a few hundred system calls for a large file, and with
// its bytes well inside the 4 MiB a thread may add to the run's memory.
constexpr size_t chunktext = 128 * 1024;
// When nothing is written, the chunks a thread takes at a time: few enough that a thread that
// begins late (a processor the host has to wake) still finds work, enough that the threads
// seldom meet on the counter.
constexpr std::uint64_t group = 4;
// When nothing is written, the lines made at a time: about 16 KiB.
constexpr size_t discardlines = 256;
// The memory one page table maps.
constexpr size_t tablespan = 2 * 1024 * 1024;
// A thread's stack: the work needs little.
constexpr size_t threadstack = 1024 * 1024;
// The most one write takes.
constexpr size_t writebytes = 1024 * 1024;

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Writes the pieces at `at` (positioned), or at the descriptor's own position; the errno of a
// failed write, 0 when all went. `went`: the bytes written, a failed write's too.
int writeall(int fd, std::vector<iovec>& pieces, bool positioned, std::uint64_t at,
             std::uint64_t& went) {
  went = 0;
  iovec* v = pieces.data();
  int left = static_cast<int>(pieces.size());
  while (left > 0) {
    const ssize_t k =
        positioned ? ::pwritev(fd, v, left, static_cast<off_t>(at)) : ::writev(fd, v, left);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return errno;
    if (k == 0) return EIO;
    at += static_cast<std::uint64_t>(k);
    went += static_cast<std::uint64_t>(k);
    for (size_t done = static_cast<size_t>(k); left > 0 && done > 0;) {
      const size_t n = std::min(done, v->iov_len);
      v->iov_base = static_cast<char*>(v->iov_base) + n;
      v->iov_len -= n;
      done -= n;
      if (v->iov_len == 0) ++v, --left;
    }
  }
  return 0;
}

// A seam for the tests: with VORN_THREADS_HOLD naming a FIFO, the run waits for a byte from it
// once the input's size has been taken and before its lines are read, so a test can change the
// file in between.
void holdfortests() {
  const char* fifo = std::getenv("VORN_THREADS_HOLD");
  if (fifo == nullptr || *fifo == '\0') return;
  const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char c;
  while (::read(fd, &c, 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

// The threads' buffers, and their stacks, kept for the process's life: unmapping pages that
// every thread's processor has used costs each of those processors an interrupt, more than the
// pages' worth, and a later large entry takes them again. Each page is first touched by the
// thread whose buffer it is. One run holds them at a time: a run on another thread of the
// process (the library's callers may make two at once) gets a mapping of its own for its
// length. Stacks (`stacks`) are `threadstack` bytes each above a page that takes no access.
template <bool stacks>
class pooledmap {
 public:
  static constexpr size_t guard = 4096;
  static constexpr size_t each = guard + threadstack;

  explicit pooledmap(size_t bytes) : bytes_(bytes) {
    {
      const std::lock_guard<std::mutex> hold(mu());
      pooled_ = !taken();
      if (pooled_) taken() = true;
    }
    if (!pooled_) {
      at_ = map(bytes);
      return;
    }
    if (bytes <= have()) {
      at_ = pool();
      return;
    }
    if (pool() != nullptr) ::munmap(pool(), have());
    pool() = nullptr, have() = 0;
    try {
      at_ = map(bytes);
    } catch (...) {
      give();
      throw;
    }
    pool() = at_, have() = bytes;
  }
  ~pooledmap() {
    if (pooled_) {
      give();
    } else {
      ::munmap(at_, bytes_);
    }
  }
  pooledmap(const pooledmap&) = delete;
  pooledmap& operator=(const pooledmap&) = delete;
  char* get() const { return at_; }

 private:
  static char* map(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | (stacks ? MAP_STACK : 0), -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    char* const at = static_cast<char*>(p);
    // Only the pages touched: a system that makes huge pages of whatever it can would fill
    // every buffer's whole stretch.
    if (!stacks) (void)::madvise(at, bytes, MADV_NOHUGEPAGE);
    if (stacks) {
      for (size_t i = 0; i + each <= bytes; i += each) {
        if (::mprotect(at + i, guard, PROT_NONE) != 0) {
          ::munmap(at, bytes);
          throw std::bad_alloc();
        }
      }
    }
    return at;
  }
  static void give() {
    const std::lock_guard<std::mutex> hold(mu());
    taken() = false;
  }
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static bool& taken() {
    static bool t = false;
    return t;
  }
  static char*& pool() {
    static char* p = nullptr;
    return p;
  }
  static size_t& have() {
    static size_t h = 0;
    return h;
  }

  size_t bytes_;
  bool pooled_ = false;
  char* at_ = nullptr;
};
using threadbuffers = pooledmap<false>;
// A thread's stack given to the C library instead of one it maps: it then neither maps nor
// protects one when the thread is made, nor gives the pages back when the thread ends, each of
// which costs an interrupt on every processor of the run (about a third of making and ending
// the threads here).
using threadstacks = pooledmap<true>;

// Whether the descriptor is /dev/null, which takes any write and keeps nothing.
bool discards(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == ::makedev(1, 3);
}

// The work of one run of full lines: chunks of `chunklines` lines from input byte `infrom`,
// each line `inlength` bytes in and `outlength` out, written from output byte `outfrom`.
struct linework {
  codec::method m = codec::method::none;
  bool decode = false;
  bool noblank = false;  // decoding normal UU: a line that ends in a blank is not taken
  int infd = -1, outfd = -1;
  bool positioned = false;  // the output takes pwrite at offsets; else it is written in order
  bool discard = false;     // the output drops what it is given (/dev/null): nothing is written
  platform::infile* in = nullptr;  // told how far the threads are, for the progress line
  std::uint64_t infrom = 0, outfrom = 0, lines = 0;
  size_t inlength = 0, outlength = 0, chunklines = 0;
};

// A full line's bytes in and out for the work's method and way.
void setlengths(linework& w) {
  const bool b64 = w.m == codec::method::base64;
  const size_t data = b64 ? codec::base64linebytes : codec::linebytes;
  const size_t text = b64 ? codec::base64linelength : codec::fulllinelength;
  w.inlength = w.decode ? text : data;
  w.outlength = w.decode ? data : text;
}

struct linesdone {
  std::uint64_t lines = 0;  // from the first on, all whole and written
  bool blank = false;       // one of them ends in a blank or a back-quote
  bool shrank = false;
  int readerror = 0, writeerror = 0;
  std::uint64_t wentbeyond = 0;  // after those lines, the bytes a failed write did write
};

// Chunk j goes to thread j mod n, into the next of that thread's buffers. Chunks are written
// in order, each by whichever thread finds it next and done (one writer at a time: writers of
// one file only hold each other up), so nothing is ever written past the first line that is
// not a full one, and the file's bytes are those one thread would write. A thread waits only
// for a buffer of its own to be written, by yielding the processor: waking a sleeping thread
// costs more here than the chunk's work.
class linesrun {
 public:
  static constexpr unsigned slots = 2;  // buffers a thread

  explicit linesrun(const linework& w)
      : w_(w),
        k_(codec::kernelsfor(codec::bestisa())),
        chunks_((w.lines + w.chunklines - 1) / w.chunklines),
        stop_(chunks_) {}

  linesdone run(unsigned threads) {
    threads_ = static_cast<unsigned>(std::clamp<std::uint64_t>(chunks_, 1, threads));
    // Every buffer is made here, so a thread meets no allocation that can fail; its pages are
    // touched by the thread that uses it.
    in_ = w_.chunklines * w_.inlength + codec::kernelreadslack;
    const size_t out = w_.chunklines * w_.outlength + codec::kernelwriteslack;
    // Each buffer in a 2 MiB stretch of its own, whose page table no other thread's faults
    // lock: threads that touch their first pages at once otherwise wait on each other.
    stride_ = (in_ + out + tablespan - 1) / tablespan * tablespan;
    // Where the process may not map that much (a limit on its address space), fewer threads,
    // each taking a larger share, as when a thread cannot be made.
    for (;;) {
      try {
        buffers_.emplace(stride_ * threads_ * slots);
        if (threads_ > 1) stacks_.emplace((threads_ - 1) * threadstacks::each);
        break;
      } catch (const std::bad_alloc&) {
        stacks_.reset(), buffers_.reset();
        if (threads_ == 1) throw;
        threads_ /= 2;
      }
    }
    chunk_ = std::vector<made>(threads_ * slots);
    pool_ = buffers_->get();
    holdfortests();
    std::vector<pthread_t> others;
    others.reserve(threads_);
    std::vector<std::pair<linesrun*, unsigned>> whom(threads_);
    for (unsigned i = 1; i < threads_; ++i) {
      pthread_attr_t attr;
      pthread_t t;
      whom[i] = {this, i};
      char* const stack = stacks_->get() + (i - 1) * threadstacks::each + threadstacks::guard;
      const bool given = ::pthread_attr_init(&attr) == 0;
      if (!given || ::pthread_attr_setstack(&attr, stack, threadstack) != 0 ||
          ::pthread_create(&t, &attr, begin, &whom[i]) != 0) {
        if (given) ::pthread_attr_destroy(&attr);
        // Fewer threads, each taking a larger share: none has begun yet.
        threads_ = i;
        break;
      }
      ::pthread_attr_destroy(&attr);
      others.push_back(t);
    }
    // The threads begin together once all are made: making one takes the process's memory
    // map for a moment, which a thread at work would otherwise keep waiting with its faults.
    go_.store(true);
    work(0);
    for (pthread_t t : others) ::pthread_join(t, nullptr);
    const std::uint64_t stop = stop_.load();
    if (w_.discard && blankfrom_.load() <= stop) done_.blank = true;
    done_.lines = stop < chunks_ ? stop * w_.chunklines + stoptook_ : w_.lines;
    return done_;
  }

 private:
  // A chunk made and waiting to be written, in the buffer its number chooses: its number once
  // made (free: none), the lines taken.
  struct made {
    std::atomic<std::uint64_t> j{UINT64_MAX};
    size_t took = 0;
    bool blank = false;
  };

  std::uint64_t linesof(std::uint64_t j) const {
    return std::min<std::uint64_t>(w_.chunklines, w_.lines - j * w_.chunklines);
  }
  size_t slotof(std::uint64_t j) const {
    return static_cast<size_t>(j % (std::uint64_t{threads_} * slots));
  }

  // The lines of the chunk at `in` that are taken, its bytes made at `out`. Bytes that go
  // nowhere are made a few lines at a time over the same room, which stays in the processor's
  // cache and takes a few pages instead of the chunk's.
  size_t transform(const char* in, size_t lines, char* out, bool& blank) const {
    if (!w_.discard) return transformed(in, lines, out, blank);
    size_t took = 0;
    while (took < lines) {
      const size_t n = std::min(lines - took, discardlines);
      const size_t k = transformed(in + took * w_.inlength, n, out, blank);
      took += k;
      if (k < n) break;
    }
    return took;
  }

  // The lines of the chunk at `in` that are taken, its bytes made at `out`.
  size_t transformed(const char* in, size_t lines, char* out, bool& blank) const {
    const auto* src = reinterpret_cast<const unsigned char*>(in);
    if (!w_.decode) {
      if (w_.m == codec::method::base64) {
        k_.encodebase64lines(src, lines, out);
      } else {
        k_.encodelines(src, lines, out, w_.m);
      }
      return lines;
    }
    size_t took = w_.m == codec::method::base64 ? k_.decodebase64lines(src, lines, out)
                                                : k_.decodelines(src, lines, out, w_.m);
    if (w_.m == codec::method::normaluu) {
      const size_t i = firstblankended(in, took);
      if (i < took) {
        if (w_.noblank) {
          took = i;
        } else {
          blank = true;
        }
      }
    }
    return took;
  }

  // The first of the full lines at `in` whose last data character is a blank or a back-quote,
  // which a line stripped of its trailing blanks would lack; `lines` when none is. Eight lines
  // are looked at a step, with one branch for them all.
  static size_t firstblankended(const char* in, size_t lines) {
    constexpr size_t last = codec::fulllinelength - 2;
    size_t i = 0;
    for (; i + 8 <= lines; i += 8) {
      unsigned hit = 0;
      for (size_t k = 0; k < 8; ++k) {
        const char c = in[(i + k) * codec::fulllinelength + last];
        hit |= static_cast<unsigned>(c == ' ') | static_cast<unsigned>(c == '`');
      }
      if (hit != 0) break;
    }
    for (; i < lines; ++i) {
      const char c = in[i * codec::fulllinelength + last];
      if (c == ' ' || c == '`') return i;
    }
    return lines;
  }

  // A thread made by run(), given the run and its number.
  static void* begin(void* whom) {
    const auto [r, self] = *static_cast<std::pair<linesrun*, unsigned>*>(whom);
    while (!r->go_.load()) std::this_thread::yield();
    r->work(self);
    return nullptr;
  }

  // A chunk made with a line that ends in a blank, when nothing is written: whether the lines
  // taken hold one depends only on the first such chunk.
  void lowerblank(std::uint64_t j) {
    std::uint64_t was = blankfrom_.load();
    while (j < was && !blankfrom_.compare_exchange_weak(was, j)) {
    }
  }

  // The chunk is not whole: nothing after it is written. Only the first such chunk's reason
  // counts (a failure further on is one the run would never have read).
  void stopat(std::uint64_t j, size_t took, int readerror = 0, bool shrank = false) {
    std::lock_guard<std::mutex> hold(mu_);
    if (j >= stop_.load()) return;
    stoptook_ = took;
    done_.readerror = readerror, done_.shrank = shrank;
    stop_.store(j);
  }

  // Writes the chunks done from the next in order on, unless another thread is at it; as long
  // as one is done, one thread writes it. Several go in one call, about 1 MiB: writes that
  // large cost a new file less than smaller ones.
  void writeready() {
    std::vector<iovec> pieces;
    for (;;) {
      bool idle = false;
      if (failed_.load() || !writing_.compare_exchange_strong(idle, true)) return;
      for (;;) {
        const std::uint64_t first = written_.load(), stop = stop_.load();
        std::uint64_t j = first;
        size_t bytes = 0;
        pieces.clear();
        for (; j < chunks_ && j <= stop && bytes < writebytes; ++j) {
          const made& m = chunk_[slotof(j)];
          if (m.j.load() != j) break;
          if (m.took > 0)
            pieces.push_back({pool_ + slotof(j) * stride_ + in_, m.took * w_.outlength});
          bytes += m.took * w_.outlength;
        }
        if (j == first) break;
        std::uint64_t went = 0;
        const int err = writeall(w_.outfd, pieces, w_.positioned,
                                 w_.outfrom + first * w_.chunklines * w_.outlength, went);
        if (err != 0) {
          // Nothing more is written: the run ends with the failure.
          failed_.store(true);
          {
            std::lock_guard<std::mutex> hold(mu_);
            if (done_.writeerror == 0) done_.writeerror = err, done_.wentbeyond = went;
          }
          stopat(first, 0);
          break;
        }
        for (std::uint64_t k = first; k < j; ++k) {
          made& m = chunk_[slotof(k)];
          if (m.blank) done_.blank = true;
          m.j.store(UINT64_MAX);
        }
        written_.store(j);
      }
      writing_.store(false);
      // One made while this thread finished writing would wait for a writer otherwise.
      const std::uint64_t next = written_.load();
      if (failed_.load() || next >= chunks_ || next > stop_.load() ||
          chunk_[slotof(next)].j.load() != next)
        return;
    }
  }

  void work(unsigned self) {
    // When nothing is written, nothing waits for the order: a thread takes the next few chunks
    // not taken, into a buffer of its own, and one that begins late takes less.
    std::uint64_t last = w_.discard ? 0 : chunks_;
    for (std::uint64_t j = w_.discard ? 0 : self;; j += w_.discard ? 1 : threads_) {
      if (w_.discard && j >= last) {
        j = next_.fetch_add(group);
        last = std::min(chunks_, j + group);
      }
      if (j >= last) break;
      // The buffer is free once the chunk it held before was written.
      made& m = chunk_[slotof(j)];
      while (!w_.discard && j < chunks_ && j <= stop_.load() && m.j.load() != UINT64_MAX &&
             !failed_.load()) {
        writeready();
        std::this_thread::yield();
      }
      if (j >= chunks_ || j > stop_.load() || failed_.load()) break;
      // Bytes that go nowhere are made in the thread's first buffer, over and over.
      char* const in = pool_ + (w_.discard ? self * slots : slotof(j)) * stride_;
      char* const out = in + in_;
      const size_t lines = static_cast<size_t>(linesof(j));
      const size_t want = lines * w_.inlength;
      const std::uint64_t from = j * w_.chunklines * w_.inlength;
      int readerror = 0;
      const size_t got = platform::readat(w_.infd, in, want, w_.infrom + from, readerror);
      bool blank = false;
      const size_t took = readerror != 0 ? 0 : transform(in, got / w_.inlength, out, blank);
      if (took < lines) stopat(j, took, readerror, got < want && readerror == 0);
      // The progress line goes on from the thread that may write messages.
      if (self == 0) {
        const std::uint64_t passed = w_.discard ? std::min(next_.load(), chunks_) : written_.load();
        w_.in->reading(passed * w_.chunklines * w_.inlength);
      }
      if (w_.discard) {
        if (blank) lowerblank(j);
        continue;
      }
      m.took = took, m.blank = blank;
      m.j.store(j);
      writeready();
    }
    // The chunks still to be written are written by the last thread to leave.
    while (!w_.discard && written_.load() < std::min(chunks_, stop_.load() + 1) &&
           !failed_.load()) {
      writeready();
      std::this_thread::yield();
    }
  }

  const linework w_;
  const codec::kernels& k_;
  const std::uint64_t chunks_;
  unsigned threads_ = 1;
  size_t in_ = 0;      // where a buffer's bytes start, after its text
  size_t stride_ = 0;  // from one buffer to the next
  std::atomic<std::uint64_t> blankfrom_{UINT64_MAX};  // when nothing is written: see lowerblank
  std::optional<threadbuffers> buffers_;
  std::optional<threadstacks> stacks_;     // the threads' but the first's
  char* pool_ = nullptr;                   // the buffers, one after another
  std::vector<made> chunk_;                // one a buffer
  std::mutex mu_;                          // for the failures and the stop
  std::atomic<std::uint64_t> stop_;        // the first chunk not whole: nothing after it is written
  size_t stoptook_ = 0;                    // its lines that are
  std::atomic<std::uint64_t> written_{0};  // the chunks from the first on that were written
  std::atomic<bool> writing_{false};
  std::atomic<bool> go_{false};         // all threads are made
  std::atomic<std::uint64_t> next_{0};  // when nothing is written: the next chunk not taken
  std::atomic<bool> failed_{false};     // a write failed
  linesdone done_;
};

// Whether the output takes writes at offsets: a regular file not opened for appending.
bool positioned(const platform::outfile& out) {
  if (!out.status().regular) return false;
  const int flags = ::fcntl(out.fd(), F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0;
}

// The bytes the threads wrote: their whole lines, and what a failed write did write, which
// stays in the file as a write on one thread leaves it.
std::uint64_t writtenby(const linework& w, const linesdone& d) {
  return d.lines * w.outlength + (d.writeerror != 0 ? d.wentbeyond : 0);
}

// The lines written: the output goes on after them, or holds the write that failed.
void wrote(platform::outfile& out, const linework& w, const linesdone& d) {
  const std::uint64_t n = writtenby(w, d);
  if (w.positioned && d.writeerror == 0)
    (void)::lseek(w.outfd, static_cast<off_t>(w.outfrom + n), SEEK_SET);
  out.wrotebeside(n, d.writeerror);
}

[[noreturn]] void inputfailed(const std::string& inshown, const linesdone& d) {
  if (d.readerror != 0) {
    platform::report(inshown, d.readerror);
  } else {
    tell(inshown + ": the file shrank while it was being read\n");
  }
  endrun(exitcode::input);
}

// The threads read `n` bytes of the input from `from` beside its stream: it goes on after them.
void readon(platform::infile& in, const std::string& inshown, std::uint64_t from, std::uint64_t n) {
  in.readbeside(n);
  if (::lseek(in.fd(), static_cast<off_t>(from + n), SEEK_SET) < 0) {
    platform::report(inshown, errno);
    endrun(exitcode::input);
  }
}

}  // namespace

std::uint64_t threadsfrom() {
  if (const char* v = std::getenv("VORN_THREADS_FROM"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (end != nullptr && *end == '\0') return n;
  }
  return 32ull * 1024 * 1024;
}

unsigned threadsfor(const options& o, const platform::infile& in, bool fromstdin) {
  const platform::filestatus& st = in.status();
  if (fromstdin || !st.regular || st.size < 0) return 1;
  if (o.threads > 0) return o.threads;
  if (static_cast<std::uint64_t>(st.size) < threadsfrom()) return 1;
  return std::min(processors(), 8u);
}

std::uint64_t encodeonthreads(codec::method m, platform::infile& in, const std::string& inshown,
                              std::uint64_t size, unsigned threads, platform::outfile& out) {
  linework w;
  w.m = m;
  setlengths(w);
  w.lines = size / w.inlength;
  w.chunklines = chunktext / w.outlength;
  out.flush();
  if (w.lines == 0 || out.failed()) return 0;
  w.infd = in.fd();
  w.in = &in;
  w.outfd = out.fd();
  w.positioned = positioned(out);
  w.discard = discards(w.outfd);
  w.outfrom = out.position();
  // Room on the disk for the lines, as the stream reserves it for its own writes.
  if (w.positioned) (void)platform::reservespace(w.outfd, w.outfrom, w.lines * w.outlength);
  const linesdone d = linesrun(w).run(threads);
  if (d.readerror != 0 || d.shrank) inputfailed(inshown, d);
  wrote(out, w, d);
  const std::uint64_t bytes = d.lines * w.inlength;
  readon(in, inshown, 0, bytes);
  return bytes;
}

bool threadeddecode::begins(codec::method m) {
  if (m != codec::method::normaluu && m != codec::method::quoteuu && m != codec::method::xx &&
      m != codec::method::base64)
    return false;
  at_ = stage::begun;
  m_ = m;
  return true;
}

void threadeddecode::begun(codec::method m, platform::outfile& out) {
  if (!begins(m)) return;
  out_ = &out, counted_ = nullptr;
  startedat_ = out.position();
}

void threadeddecode::begun(codec::method m, std::uint64_t& counted) {
  if (!begins(m)) return;
  out_ = nullptr, counted_ = &counted;
  startedat_ = counted;
}

bool threadeddecode::block(platform::infile& in, char* block, size_t size, size_t& got) {
  if (at_ == stage::idle) return false;
  // Only an entry that has shown itself large goes to the threads: a mailbox's thousands of
  // small entries would each pay for starting them.
  if (at_ == stage::begun && made() < proven_) return false;
  const off_t at = ::lseek(in.fd(), 0, SEEK_CUR);
  if (at < 0) return ended(), false;
  if (at_ == stage::cut) {
    // The scan has read up to the line's start: the full lines after it may go to the threads.
    if (static_cast<std::uint64_t>(at) == cutat_) decodeahead(in);
    ended();
    return false;
  }
  // A short block that ends after a whole line, so the scan stops at a line's start.
  int err = 0;
  const size_t n = platform::readat(in.fd(), block, std::min<size_t>(size, 64 * 1024),
                                    static_cast<std::uint64_t>(at), err);
  const char* first = static_cast<const char*>(std::memchr(block, '\n', n));
  const char* second = first != nullptr
                           ? static_cast<const char*>(std::memchr(
                                 first + 1, '\n', static_cast<size_t>(block + n - first - 1)))
                           : nullptr;
  if (err != 0 || second == nullptr) return ended(), false;
  got = static_cast<size_t>(second + 1 - block);
  in.readbeside(got);
  cutat_ = static_cast<std::uint64_t>(at) + got;
  if (::lseek(in.fd(), static_cast<off_t>(cutat_), SEEK_SET) < 0) return ended(), false;
  at_ = stage::cut;
  return true;
}

void threadeddecode::decodeahead(platform::infile& in) {
  bool blanks = false;
  if ((out_ == nullptr && counted_ == nullptr) || !sc_.mayskiplines(blanks)) return;
  const long long size = in.status().size;
  linework w;
  w.m = m_;
  w.decode = true;
  w.noblank = !blanks;
  setlengths(w);
  w.infrom = cutat_;
  if (size < 0 || static_cast<std::uint64_t>(size) <= cutat_) return;
  w.lines = (static_cast<std::uint64_t>(size) - cutat_) / w.inlength;
  w.chunklines = chunktext / w.inlength;
  // Too few to be worth the threads.
  if (w.lines < 2 * w.chunklines) return;
  w.infd = in.fd();
  w.in = &in;
  w.discard = true;
  if (out_ != nullptr) {
    out_->flush();
    if (out_->failed()) return;
    w.outfd = out_->fd();
    w.positioned = positioned(*out_);
    w.discard = discards(w.outfd);
    w.outfrom = out_->position();
  }
  const bool reserved =
      w.positioned && platform::reservespace(w.outfd, w.outfrom, w.lines * w.outlength);
  const linesdone d = linesrun(w).run(threads_);
  // Room reserved past the lines that were full ones goes back.
  if (reserved && d.lines < w.lines)
    (void)platform::releasebeyond(w.outfd, w.outfrom + writtenby(w, d));
  if (d.readerror != 0 || d.shrank) inputfailed(inshown_, d);
  if (out_ != nullptr) {
    wrote(*out_, w, d);
  } else {
    *counted_ += d.lines * w.outlength;
  }
  sc_.skiplines(d.lines, d.blank);
  readon(in, inshown_, cutat_, d.lines * w.inlength);
}

}  // namespace vorn::driver
