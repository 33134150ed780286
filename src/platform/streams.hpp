// Buffered streams: binary input and binary output. Each moves data in
// large blocks, one system call per block. A stream never prints and never ends the process:
// a failed call is recorded with its errno, and the owner of the stream reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace vorn::platform {

// A buffer that starts on a page. Reads whose destination lies at the same offset within a
// page as the file position take the fast case of the kernel's copy. A small one comes from
// the heap (no system call); a large one is mapped, its pages touched only when used, and the
// last one freed is kept for the next of its size, so a run over many files maps it once.
// Its bytes are zero when new, and whatever they last held when kept.
inline constexpr size_t pagesize = 4096;
struct pagefree {
  size_t size = 0;
  void operator()(char* p) const;
};
using pagebuffer = std::unique_ptr<char[], pagefree>;
pagebuffer makepagebuffer(size_t size);

// Binary input from a file or from memory.
class infile {
 public:
  infile() = default;
  // Reads from memory (tests and fuzzing), at most `chunk` bytes per read so that block
  // boundaries can be placed anywhere; the bytes must outlive the stream.
  explicit infile(std::string_view memory, size_t chunk = SIZE_MAX);
  infile(const infile&) = delete;
  infile& operator=(const infile&) = delete;
  ~infile();

  // Opens path for reading. A directory is refused with EISDIR. Returns false with errno set.
  bool open(const std::string& path);
  // Reads standard input (which stays open afterwards).
  void usestdin();
  // The file's status, read once when it was opened (not known for memory).
  const filestatus& status() const { return status_; }
  // Leaves the descriptor open when the stream goes: for the one input of a process about to
  // end, whose close would tell nothing.
  void leaveopen() { owned_ = false; }
  // Starts again from the first byte. False when the input cannot be read again (a pipe or
  // a terminal); nothing changes then.
  bool rewind();
  // True when rewind can work: the input is in memory or seekable.
  bool canrewind() const;
  // The bytes read from the file so far.
  std::uint64_t total() const { return total_; }

  // Called after every read that got bytes, with the total read so far (progress displays),
  // the bytes read beside the stream included.
  using observer = void (*)(void* context, std::uint64_t total);
  void observe(observer fn, void* context) { observer_ = fn, context_ = context; }
  // Bytes of the file read by other means (positioned reads on other threads), which total()
  // does not count: the observer is told. While they are being read, `reading(n)` tells it n
  // more than that.
  void readbeside(std::uint64_t n) {
    beside_ += n;
    reading(0);
  }
  void reading(std::uint64_t n) {
    if (observer_ != nullptr) observer_(context_, total_ + beside_ + n);
  }

  // Reads up to n bytes with a single system call; 0 at the end of the input. A read error is
  // recorded (see error), marks the stream failed and reads as the end from then on.
  size_t readsome(char* dst, size_t n);
  // Reads until n bytes are in dst or the input ends (or fails); returns the number read.
  size_t read(char* dst, size_t n);
  // As read, but a read that comes back short once total() has reached `end` (the size a
  // regular file had when it was opened) is taken as the end: one more would only say so.
  size_t read(char* dst, size_t n, std::uint64_t end);
  // As read, when `left` more bytes are all that is planned: reads at most that many; once they
  // are all in, one more byte read tells whether the file grew past them (grew).
  size_t readplanned(char* dst, size_t n, std::uint64_t left, bool& grew);

  bool failed() const { return failed_; }
  // The errno of the failed read; 0 while none failed.
  int error() const { return error_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = true;
  filestatus status_;
  std::string_view memory_, whole_;
  size_t chunk_ = SIZE_MAX;
  bool failed_ = false;
  int error_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t beside_ = 0;
  observer observer_ = nullptr;
  void* context_ = nullptr;
};

// Binary output to a file or to memory. A failed write is recorded (see failed and error);
// from then on everything written is dropped, so the owner sees one failure, once.
// The buffered bytes start at the same offset within a page of the buffer as the file position
// within a page of the file, whatever was written before them: the fast case of the kernel's
// copy, as for the readers.
class outfile {
 public:
  // Writes of about 1 MiB cost a new file less time than a quarter of it (measured); reads
  // gain nothing from blocks that large, so the readers keep theirs.
  static constexpr size_t defaultcapacity = 1024 * 1024;

  // capacity: the buffer size (at least 1 KiB); smaller ones serve tests and fuzzing.
  explicit outfile(size_t capacity = defaultcapacity);
  // Appends to a string (tests and fuzzing).
  explicit outfile(std::string* sink, size_t capacity = defaultcapacity);
  outfile(const outfile&) = delete;
  outfile& operator=(const outfile&) = delete;
  // Closes the stream if it is still open; a failure then is recorded but goes unseen, so
  // owners close explicitly.
  ~outfile();

  // Creates path or empties it, for writing; with exclusive, only creates it (and never
  // follows a link there). Returns false with errno set.
  bool open(const std::string& path, bool exclusive = false);
  // Opens path for writing without emptying it, creating it when missing; with fresh (and not
  // exclusive), first tries to create it, and sets created when that worked. exclusive: only
  // creates it, as open does. The caller looks at status() and then calls empty(). Returns
  // false with errno set.
  bool openinplace(const std::string& path, bool exclusive, bool fresh, bool& created);
  // Empties the regular file opened by openinplace, when it holds anything. False with errno.
  bool empty();
  // Writes to a descriptor opened elsewhere, and closes it at the end.
  void adopt(int fd) {
    fd_ = fd;
    status_.known = status_.regular = true;  // a new temporary file of ours
    status_.size = 0;
    fitdevice(true);
  }
  // Writes to standard output (which stays open afterwards: messages may still follow).
  void usestdout();
  int fd() const { return fd_; }
  size_t capacity() const { return capacity_; }
  // The file's status, read when it was opened (open and usestdout only).
  const filestatus& status() const { return status_; }

  // Before the first write: about `bytes` will be written (0: not known), so the buffer need
  // not be larger (it never grows past that). Told a size, a buffer larger than 128 KiB starts
  // at that size and takes its full size only once 2 MiB are written: a small output meets no
  // fresh huge page. With reserve (a new regular file), once the data fills the
  // buffer, room for all of it is reserved on the disk; what is left over goes back at settle or
  // close.
  void expect(std::uint64_t bytes, bool reserve);

  // Space for n bytes (n <= capacity) at the end of the buffer, flushing first if needed.
  char* reserve(size_t n) {
    if (!buf_) allocate();
    if (capacity_ - used_ < n) flushformore();
    return buf_.get() + start_ + used_;
  }
  // The free space at the end of the buffer, at least `least` bytes of it (least <= capacity),
  // flushing first if needed; its size is the whole free space.
  std::string_view::size_type space(size_t least, char*& at) {
    if (!buf_) allocate();
    if (capacity_ - used_ < least) flushformore();
    at = buf_.get() + start_ + used_;
    return capacity_ - used_;
  }
  // Adds n bytes written into the space that reserve or space returned.
  void commit(size_t n) { used_ += n; }
  void write(std::string_view bytes);
  void put(char c) { *reserve(1) = c, commit(1); }

  // Writes out the buffer; on failure records it.
  void flush();
  // Flushes, and gives back the disk room reserved beyond what was written, so the file holds
  // its bytes and no more (before it takes a name). False when a write failed.
  bool settle();
  // The bytes written to the file so far (flushed).
  std::uint64_t written() const { return position_ - origin_; }
  // Flushes and closes. Returns false when this or any earlier write failed.
  bool close();
  bool failed() const { return failed_; }
  // The file position after every byte written so far, buffered ones included.
  std::uint64_t position() const { return position_ + used_; }
  // The errno of the failed write or close; 0 while none failed.
  int error() const { return error_; }
  // After flush: n bytes were written to the descriptor from position() on by writers of their
  // own (threads, each at its offset); err, when not 0, is the errno of one that failed. The
  // stream goes on after them; the descriptor's own position is the writers' to set.
  void wrotebeside(std::uint64_t n, int err);

 private:
  // A pipe, terminal or device takes no gain from the large blocks a file does, and a smaller
  // buffer stays in the processor's cache: the capacity shrinks to match (status_ says which).
  void fitdevice(bool regular);
  bool drain();
  void allocate();
  // Takes the full capacity once the output proves large (see allocate).
  void grow();
  // A flush with more to come: reserves ahead the room expect asked for.
  void flushformore();
  // Gives back the reserved room beyond the bytes written.
  void release();

  size_t capacity_;     // the buffer's size now
  size_t full_ = 0;     // the size it takes once the output proves large; 0: it stays as it is
  bool sized_ = false;  // expect was told a size: a stream's buffer is large from the start
  pagebuffer buf_;      // made at the first write, at most startcapacity until then
  filestatus status_;
  std::uint64_t origin_ = 0;    // the file position at the start
  std::uint64_t expected_ = 0;  // bytes to reserve room for; 0 for none
  bool reserved_ = false;
  std::uint64_t reservedsize_ = 0;  // the room reserved so far, from the file's start
  size_t start_ = 0;  // where the buffered bytes start: the file position's offset in its page
  size_t used_ = 0;
  std::uint64_t position_ = 0;  // the file position at buf_ + start_
  int fd_ = -1;
  bool owned_ = true;
  std::string* sink_ = nullptr;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace vorn::platform
