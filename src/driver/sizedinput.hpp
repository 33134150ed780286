// An input whose size is known before its first byte is encoded. Internal to the driver.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "driver/failures.hpp"
#include "platform/console.hpp"
#include "platform/spool.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

// The input with its size known before its first byte is encoded, since every part line
// carries the count of parts (and a yEnc header the file's size): a regular file tells it, a stream
// only at its end, so a stream is read into a spool first and encoded from there.
class sizedinput {
 public:
  sizedinput(platform::infile& in, std::string inshown, char* block, size_t blocksize)
      : in_(in), inshown_(std::move(inshown)), size_(in.status().size) {
    if (size_ >= 0) {
      total_ = static_cast<std::uint64_t>(size_);
    } else {
      spoolall(block, blocksize);
    }
    if (in_.failed()) {
      platform::report(inshown_, in_.error());
      endrun(exitcode::input);
    }
  }
  std::uint64_t total() const { return total_; }
  // Reads from the first byte again (a stream from its spool); false when the file cannot.
  bool restart() {
    read_ = 0, grew_ = false;
    return size_ < 0 || in_.rewind();
  }

  // The planned bytes, block by block.
  size_t next(char* block, size_t size, bool& more) {
    const std::uint64_t left = total_ - read_;
    const size_t got =
        size_ < 0 ? spooled_.readat(block, static_cast<size_t>(std::min<std::uint64_t>(size, left)),
                                    read_)
                  : in_.readplanned(block, size, left, grew_);
    read_ += got;
    more = got == size && read_ < total_;
    return got;
  }
  void ended() {
    if (in_.failed() || (size_ < 0 && spooled_.error() != 0)) {
      platform::report(inshown_, in_.failed() ? in_.error() : spooled_.error());
      endrun(exitcode::input);
    }
    if (read_ < total_ || grew_) {
      tell(inshown_ + ": the file changed size while it was being read\n");
      endrun(exitcode::input);
    }
  }

 private:
  void spoolall(char* block, size_t blocksize) {
    if (!spooled_.create()) {
      platform::report("a spool for " + inshown_, errno);
      endrun(exitcode::output);
    }
    for (;;) {
      const size_t got = in_.read(block, blocksize);
      if (got > 0 && !spooled_.writeat(block, got, total_)) {
        platform::report("a spool for " + inshown_, spooled_.error());
        endrun(exitcode::output);
      }
      total_ += got;
      if (got < blocksize) break;
    }
  }

  platform::infile& in_;
  std::string inshown_;
  long long size_;  // the input's own, -1 for a stream
  platform::spool spooled_;
  std::uint64_t total_ = 0, read_ = 0;
  bool grew_ = false;
};

}  // namespace vorn::driver
