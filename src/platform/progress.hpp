// A progress line on the error stream while a long input is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/streams.hpp"

namespace vorn::platform {

// The line itself: the share of size that done is, and the rate over seconds, in decimal
// units (" 42%  812.5 MB/s"). A share over the whole (a file that grew) shows as 100%.
std::string progressline(std::uint64_t done, std::uint64_t size, double seconds);

// While in is read, shows progressline on the error stream, redrawn in place a few times a
// second, from one second after the meter was made: only when the error stream is a terminal
// and the input a regular file that is not empty; otherwise it does nothing, so what scripts
// see stays the same. The line is erased before any console message and when the meter goes,
// on every way out of a run. No thread, timer or signal: the clock is looked at after each
// read, and reads come in large blocks. At most one meter exists at a time; in must outlive
// it.
class progressmeter {
 public:
  explicit progressmeter(infile& in);
  progressmeter(const progressmeter&) = delete;
  progressmeter& operator=(const progressmeter&) = delete;
  ~progressmeter();

 private:
  using clock = std::chrono::steady_clock;
  static void onread(void* self, std::uint64_t total);
  static void eraseactive();
  void draw(std::uint64_t total, clock::time_point now);
  void erase();

  infile& in_;
  std::uint64_t size_ = 0;
  clock::time_point start_, nextdraw_;
  size_t shown_ = 0;  // width of the line now on the screen; 0 when none is
  bool writing_ = false;
};

}  // namespace vorn::platform
