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

// Copies a fragment's body line by line (text mode, each with its newline, but for an empty
// last line) up to what ends a
// base64 part's body (a header block after an empty line only when it is a message's own, so
// the text's own "Note:" lines stay), another input, or the end of the input. Owns the line
// gathered and not yet written for want of room, and the header block being looked at.
class fragmentbody {
 public:
  fragmentbody(textsource& text, entry& e, bodyend& end) : text_(text), e_(e), end_(end) {}

  void reset() { pending_ = looking_ = blank_ = inputended_ = headerfollows_ = false; }
  // The text ends inside the header block of another message: a block looked at starts it.
  void headerfollows() { headerfollows_ = true; }
  // The input ends where the text given so far does (another follows): a header block looked
  // at goes no further. The lines taken but not yet counted.
  void newinput() { inputended_ = looking_; }
  std::uint64_t uncounted() const;
  step read(slice& s, outbuffer& out);
  // The input has ended: a line it cut off is the body's last, and the body ends.
  step atendofinput(outbuffer& out);

 private:
  // The line gathered: looked at, then written; stop when out lacks room for it.
  step take(outbuffer& out);
  bool write(outbuffer& out);
  // A header after an empty line: its block is looked at whole (into text.ahead) before it
  // is known to start another message or to be text of the fragment.
  step look(slice& s);
  step decide(bool message);

  textsource& text_;
  entry& e_;
  bodyend& end_;
  bool pending_ = false;         // the line gathered belongs to the body and waits for room
  bool blank_ = false;           // an empty line is held back
  bool looking_ = false;         // a header block is being looked at
  bool message_ = false;         // it holds a field of a message's own header
  std::uint64_t candidate_ = 0;  // the input line it starts on
  bool inputended_ = false;      // its input ended while it was looked at
  bool headerfollows_ = false;
};

}  // namespace vorn::codec
