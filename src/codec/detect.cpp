#include "codec/detect.hpp"

#include <algorithm>

namespace vorn::codec {

void detection::reading::take(std::string_view line) {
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

void detection::reading::takexx(std::string_view line) {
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

bool detection::decided() const {
  if (lines_ >= windowlines || (!uu_.open() && !xx_.open())) return true;
  // One reading is alive, with evidence for it, and the other is not.
  const reading& alive = uu_.alive ? uu_ : xx_;
  return uu_.alive != xx_.alive && alive.exact > 0;
}

bool detection::take(std::string_view line) {
  if (decided()) return true;
  ++lines_;
  if (uu_.open()) uu_.take(line);
  if (xx_.open()) xx_.take(line);
  return decided();
}

method detection::verdict() const {
  reading uu = uu_, xx = xx_;
  // A reading with no evidence for it (no zero line, no line of the right length) is none.
  for (reading* r : {&uu, &xx})
    if (!r->complete && r->exact == 0) r->alive = false;
  if (!uu.alive && !xx.alive) return method::none;
  // Whether a reading is a better account of the body than another.
  const auto better = [](const reading& a, const reading& b) {
    if (a.alive != b.alive) return a.alive;
    if (a.complete != b.complete) return a.complete;
    return a.score() > b.score();
  };
  // Normal and quote UU decode alike; on a tie UU, the common form, wins.
  return better(xx, uu) ? method::xx : method::normaluu;
}

}  // namespace vorn::codec
