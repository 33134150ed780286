#include "codec/detect.hpp"

#include "codec/lines.hpp"

namespace vorn::codec {

void detection::reading::take(std::string_view line) {
  const lineclass c = classify(line, line.size(), m);
  switch (c.kind) {
    case linekind::data:
      // Lines shorter than their count asks for are UU lines whose trailing spaces got
      // stripped: they fit, but tell less than a line of the right length.
      if (c.exact) {
        ++exact;
      } else {
        ++inexact;
      }
      return;
    case linekind::zero: complete = zeroline = true; return;
    case linekind::bareend: complete = true; return;
    case linekind::empty:
      // Under UU the zero line whose space mail stripped. No XX encoder writes one: there it
      // ends the body, and far more often it is that stripped UU line.
      if (m == method::xx) {
        stopped = true;
      } else {
        complete = zeroline = true;
      }
      return;
    case linekind::badchar:
    case linekind::other: alive = false; return;
  }
}

bool detection::decided() const {
  if (!uu_.open() && !xx_.open()) return true;
  // One reading is alive, with evidence for it, and the other is not.
  const reading& alive = uu_.alive ? uu_ : xx_;
  return uu_.alive != xx_.alive && alive.exact > 0;
}

bool detection::take(std::string_view line) {
  if (decided()) return true;
  if (uu_.open()) uu_.take(line);
  if (xx_.open()) xx_.take(line);
  return decided();
}

method detection::verdict(bool ended) const {
  // Held as long as the limit allows: one method the lines still fit is the one, with no
  // more evidence for it; two are not recognisable.
  if (!ended && !decided()) {
    if (uu_.alive == xx_.alive) return method::none;
    return uu_.alive ? method::normaluu : method::xx;
  }
  reading uu = uu_, xx = xx_;
  // A body that is a bare end line alone is empty under either method.
  if (uu.complete && xx.complete && uu.exact + uu.inexact + xx.exact == 0) return method::normaluu;
  // A reading with no evidence for it (no zero line, no line of the right length) is none.
  for (reading* r : {&uu, &xx})
    if (!r->zeroline && r->exact == 0) r->alive = false;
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
