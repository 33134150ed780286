// Finding the method of a body from its lines: the count characters, the line lengths and
// the alphabets, over a bounded window at the start of the body. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/core.hpp"

namespace vorn::codec {

class detection {
 public:
  // The most of a body held back while its lines cannot tell the method: a body whose lines fit
  // both methods that far is not recognisable.
  static constexpr size_t holdlimit = 4 * 1024 * 1024;

  // Takes the next line of the body in text mode, its newline excluded; returns true once
  // the lines so far decide the method (no later line could change it).
  bool take(std::string_view line);
  bool decided() const;
  // The method the lines taken tell: normaluu for either UU form, xx, or none. `ended`: the
  // body has no more lines; otherwise an undecided body tells none.
  method verdict(bool ended) const;

 private:
  // How one method reads the body so far.
  struct reading {
    method m;
    bool alive = true;
    bool complete = false;      // its zero-count line (or a bare end line) was reached
    bool zeroline = false;      // the zero-count line itself: evidence, where a bare end is none
    bool stopped = false;       // its body ended without one
    std::uint64_t exact = 0;    // lines whose length is just what their count asks for
    std::uint64_t inexact = 0;  // lines shorter or longer than that (UU only)

    bool open() const { return alive && !complete && !stopped; }
    std::int64_t score() const {
      return static_cast<std::int64_t>(exact) - static_cast<std::int64_t>(inexact);
    }
    void take(std::string_view line);
  };

  reading uu_{method::normaluu}, xx_{method::xx};
};

}  // namespace vorn::codec
