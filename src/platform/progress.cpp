#include "platform/progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <iterator>

#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::platform {
namespace {

constexpr auto quiet = std::chrono::seconds(1);  // short runs show nothing
constexpr auto refresh = std::chrono::milliseconds(250);

progressmeter* active = nullptr;

constexpr long long smallest = 1024 * 1024;

// Asked once: the error stream stays where it is for the whole run.
bool erroristerminal() {
  static const bool terminal = ::isatty(STDERR_FILENO) != 0;
  return terminal;
}

}  // namespace

std::string progressline(std::uint64_t done, std::uint64_t size, double seconds) {
  // A size of 0 must not divide, and an input that grew while being read stays at 100.
  const std::uint64_t percent = size == 0 || done >= size ? 100 : done * 100 / size;
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
  // From 999.95 on, %.1f would print 1000.0: 999960 B/s becomes 999.96 kB/s, then 1.0 MB/s.
  size_t unit = 0;
  while (rate >= 999.95 && unit + 1 < std::size(units)) rate /= 1000, ++unit;
  char line[64];
  std::snprintf(line, sizeof line, "%3u%%  %.1f %s/s", static_cast<unsigned>(percent), rate,
                units[unit]);
  return line;
}

progressmeter::progressmeter(infile& in) : in_(in) {
  const long long size = in.status().size;
  // A file read in one or two blocks could only ever show its end.
  // Nor is a line drawn for a run whose messages are captured (a program that links the
  // driver): nobody watches it.
  if (size <= smallest || !erroristerminal() || capturingmessages()) return;
  size_ = static_cast<std::uint64_t>(size);
  start_ = clock::now();
  nextdraw_ = start_ + quiet;
  active = this;
  setbeforemessage(eraseactive);
  in_.observe(onread, this);
}

progressmeter::~progressmeter() {
  // A meter that never started must not clear hooks it did not set.
  if (active != this) return;
  in_.observe(nullptr, nullptr);
  setbeforemessage(nullptr);
  active = nullptr;
  erase();
}

void progressmeter::onread(void* self, std::uint64_t total) {
  const clock::time_point now = clock::now();
  auto* meter = static_cast<progressmeter*>(self);
  if (now >= meter->nextdraw_) meter->draw(total, now);
}

void progressmeter::eraseactive() {
  if (active != nullptr) active->erase();
}

void progressmeter::draw(std::uint64_t total, clock::time_point now) {
  nextdraw_ = now + refresh;
  std::string line = "\r";
  line += progressline(total, size_, std::chrono::duration<double>(now - start_).count());
  const size_t width = line.size() - 1;
  // A shorter line covers the rest of the one before it.
  if (width < shown_) line.append(shown_ - width, ' ');
  // complain runs eraseactive first; without this flag it would blank the old line before each
  // redraw.
  writing_ = true;
  complain(line);
  writing_ = false;
  shown_ = width;
}

void progressmeter::erase() {
  if (shown_ == 0 || writing_) return;
  // For 20 columns shown: a return, 20 spaces, a return.
  std::string blank(shown_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  shown_ = 0;
  writing_ = true;
  complain(blank);
  writing_ = false;
}

}  // namespace vorn::platform
