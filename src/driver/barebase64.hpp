// Bare base64: a file that is nothing but base64 lines, as `base64` writes them, with no
// begin-base64 line and no mail header: no entry of the scan, yet plainly one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/spool.hpp"

namespace vorn::driver {

// Watches every block of an input as it is read and tells, at its end, whether the whole
// input is one bare base64 body: every non-empty line of the base64 alphabet and of one length
// (a multiple of 4, 16 at least), the last one as long or shorter, "=" only as the padding that
// ends it, and the characters a multiple of 4. Of a stream (which cannot be read again) it
// keeps a copy in a spool while the input still can be one.
class barebase64 {
 public:
  explicit barebase64(bool keepcopy) : keep_(keepcopy) {}
  void block(std::string_view text);
  // The input has ended: whether it was one.
  bool whole();
  // The copy of a stream (when one was kept): the input's bytes from offset 0.
  platform::spool* copy() { return copy_ ? &*copy_ : nullptr; }

 private:
  void line(std::string_view l);
  bool keep_;
  bool possible_ = true;
  std::string partial_;  // a line the block cut, whole only in the next
  std::uint64_t width_ = 0, lines_ = 0, chars_ = 0;
  bool ended_ = false;  // a line shorter than the first, or padded: it must be the last
  std::optional<platform::spool> copy_;
  std::uint64_t copied_ = 0;
};

// The name a bare base64 input decodes into: its name without .b64 or .base64 (in any case),
// its last component only; empty when it has neither.
std::string barename(std::string_view inname);

}  // namespace vorn::driver
