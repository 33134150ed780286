// Finding the method of a body as the entry decoder reads it: the start of the body is held
// back until its lines tell the method, then read again as the body. Internal to the codec.
#pragma once

#include <cstddef>
#include <string_view>

#include "codec/detect.hpp"
#include "codec/textsource.hpp"

namespace vorn::codec {

// Owns the detection over the lines held and how far they were looked at. The lines are held
// in text mode in the text source's look-ahead (text.ahead), which is replayed once decided.
class methodwindow {
 public:
  // Takes more of the body from s; true once the method may be decided: the lines told it,
  // or the hold limit was reached. At a Ctrl-Z the input ends.
  bool take(slice& s, textsource& text, std::string_view prefix);
  // The method the lines held tell (ended: the body has no more lines), or none.
  method verdict(bool ended) const { return detect_.verdict(ended); }
  void reset() { *this = {}; }

 private:
  size_t scanned_ = 0;
  detection detect_;
};

}  // namespace vorn::codec
