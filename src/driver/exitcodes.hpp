// The exit codes of a run, and how a run ends early.
#pragma once

#include "vorn/codec.hpp"

namespace vorn::driver {

enum class exitcode : int {
  done = 0,     // done, or --help / --version shown
  input = 1,    // the input cannot be opened or read, or shrank while it was read
  output = 2,   // the output cannot be created or written, or may not be
  nobegin = 3,  // no begin line in the input
  noend = 4,    // the line after the body is not the end line
  usage = 5,    // banner or help shown, a usage error, the question not answered with Y
  exists = 6,   // option p and the output exists
  baddata = 7,  // the body broke off, or its method is not recognisable
};

// How a run ends early: thrown with the exit code and caught only in the entry point, so every
// output is flushed and closed on the way out.
struct runexit {
  exitcode code;
};
[[noreturn]] void endrun(exitcode code);

}  // namespace vorn::driver
