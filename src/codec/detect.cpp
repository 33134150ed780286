// Finding the method of a body from its lines: the count characters, the line lengths and
// the alphabets, over a bounded window at the start of the body. Nothing is consumed.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "codec/codec.hpp"

namespace vorn::codec {

namespace {

// Enough lines to get past any mail-shaped start of a body, few enough to cost nothing.
constexpr size_t windowbytes = 64 * 1024;
constexpr size_t windowlines = 1024;

// How one method reads the body so far.
struct reading {
  method m;
  bool alive = true;
  bool complete = false;      // its zero-count line was reached
  bool stopped = false;       // its body ended without one
  std::uint64_t exact = 0;    // lines whose length is just what their count asks for
  std::uint64_t inexact = 0;  // lines shorter or longer than that (UU only)

  bool open() const { return alive && !complete && !stopped; }
  std::int64_t score() const {
    return static_cast<std::int64_t>(exact) - static_cast<std::int64_t>(inexact);
  }

  void take(std::string_view line) {
    if (m == method::xx) return takexx(line);
    // UU: every character from space to back-quote. Lines may be shorter than their count
    // asks for (trailing spaces get stripped) and carry one extra character (a checksum).
    if (line.empty()) {
      complete = true;
      return;
    }
    const bool inrange = std::all_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x60;
    });
    const unsigned count = untranslate(line[0], method::normaluu);
    const size_t expected = 1 + 4 * ((count + 2) / 3);
    if (!inrange || line.size() > expected + 1) {
      alive = false;
      return;
    }
    if (count == 0) {
      complete = true;
    } else if (line.size() == expected) {
      ++exact;
    } else {
      ++inexact;
    }
  }

  void takexx(std::string_view line) {
    // XX: only its alphabet, lines exactly as long as their count asks for; "+" ends the
    // body. An empty line ends it too, but no XX encoder writes one: far more often it is the
    // zero line of a UU body that mail stripped.
    if (line == "+") {
      complete = true;
      return;
    }
    if (line.empty()) {
      stopped = true;
      return;
    }
    const bool inalphabet = std::all_of(line.begin(), line.end(), [](char c) {
      return untranslate(c, method::xx) != 0 || c == xxstring[0];
    });
    const unsigned count = untranslate(line[0], method::xx);
    if (!inalphabet || count == 0 || line.size() != 1 + 4 * ((count + 2) / 3)) {
      alive = false;
      return;
    }
    ++exact;
  }
};

// Whether a reading is a better account of the body than another.
bool better(const reading& a, const reading& b) {
  if (a.alive != b.alive) return a.alive;
  if (a.complete != b.complete) return a.complete;
  return a.score() > b.score();
}

}  // namespace

method detect(platform::textin& in) {
  // Fill the buffer up to the window, as far as the input allows.
  // (A read may add nothing when it brought only carriage returns.)
  const size_t window = std::min(windowbytes, in.capacity());
  while (!in.finished() && in.buffered().size() < window)
    if (!in.refill()) break;
  // In text mode already: no carriage return, nothing from a Ctrl-Z on.
  const std::string_view v = in.buffered().substr(0, window);
  reading uu{method::normaluu}, xx{method::xx};
  size_t at = 0;
  for (size_t lines = 0; lines < windowlines && (uu.open() || xx.open()); ++lines) {
    // Stop as soon as one reading is alive, with evidence for it, and the other is not.
    const reading& alive = uu.alive ? uu : xx;
    if (uu.alive != xx.alive && alive.exact > 0) break;
    const size_t nl = v.find('\n', at);
    if (nl == std::string_view::npos) break;  // the window ends inside a line
    const std::string_view line = v.substr(at, nl - at);
    at = nl + 1;
    if (uu.open()) uu.take(line);
    if (xx.open()) xx.take(line);
  }
  // A reading with no evidence for it (no zero line, no line of the right length) is none.
  for (reading* r : {&uu, &xx})
    if (!r->complete && r->exact == 0) r->alive = false;
  if (!uu.alive && !xx.alive) return method::none;
  // Normal and quote UU decode alike; on a tie UU, the common form, wins.
  return better(xx, uu) ? method::xx : method::normaluu;
}

}  // namespace vorn::codec
