// The body of a message/partial fragment as the entry decoder reads it: its lines as they
// stand, for the caller to join with the other fragments' into the message they were cut
// from. Internal to the codec.
#pragma once

#include <cstddef>

#include "codec/entry.hpp"
#include "codec/entryframing.hpp"
#include "codec/textsource.hpp"

namespace vorn::codec {

// A fragment's line is kept whole up to this; a longer one (mail allows 998 characters) is
// damage, as the joined message could not be read from it.
inline constexpr size_t fragmentlinekeep = 64 * 1024;

// Copies a fragment's body line by line (text mode, each with its newline) up to what ends a
// base64 part's body, or the end of the input. Owns the line gathered and not yet written
// for want of room.
class fragmentbody {
 public:
  fragmentbody(textsource& text, entry& e, bodyend& end) : text_(text), e_(e), end_(end) {}

  void reset() { pending_ = false; }
  step read(slice& s, outbuffer& out);
  // The input has ended: a line it cut off is the body's last, and the body ends.
  step atendofinput(outbuffer& out);

 private:
  // The line gathered: looked at, then written; stop when out lacks room for it.
  step take(outbuffer& out);
  bool write(outbuffer& out);

  textsource& text_;
  entry& e_;
  bodyend& end_;
  bool pending_ = false;  // the line gathered belongs to the body and waits for room
};

}  // namespace vorn::codec
