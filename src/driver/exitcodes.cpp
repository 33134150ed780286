#include "driver/exitcodes.hpp"

namespace vorn::driver {

exitcode codefor(codec::status st, codec::form which) {
  using codec::status;
  switch (st) {
    case status::done: return exitcode::done;
    case status::more: break;
    case status::nobegin: return exitcode::nobegin;
    // A base64 body has no end but its end line, so one the input cut off reads as a body
    // without its end line.
    case status::truncated:
      return which == codec::form::base64 ? exitcode::noend : exitcode::baddata;
    case status::baddata:
    case status::nomethod:
    case status::toosmall: return exitcode::baddata;
    case status::noendline: return exitcode::noend;
  }
  return exitcode::baddata;
}

void endrun(exitcode code) {
  throw runexit{code};
}

}  // namespace vorn::driver
