// The command line: option letters, the banner and help screens, and file naming.
#pragma once

#include <string>
#include <string_view>

#include "codec/codec.hpp"

namespace vorn::driver {

enum class operation : int { encode = 0, decode = 1, analyze = 2 };

// What one invocation asks for, owned by the entry point and handed to the runs.
struct settings {
  operation op = operation::encode;
  codec::method method = codec::method::none;
  std::string extension = ".UUE";
  bool fileprotect = false;
  bool outfilenamegiven = false;
  // The names as typed, under which files are opened. Messages and the begin line show them
  // upper-cased.
  std::string inname;
  std::string outname;
};

// How a run ends early: thrown with the exit code and caught only in the entry point, so every
// output is flushed and closed on the way out.
struct runexit {
  int code;
};
[[noreturn]] void endrun(int code);

// Never taken from the command line.
inline constexpr std::string_view programname = "VORN";

// Print the banner or the help screen to standard output and end the run with exit code 5.
[[noreturn]] void obanner(std::string_view program);
[[noreturn]] void showhelp(std::string_view program);

// Converts only the letters a to z.
std::string uppercase(std::string_view text);

// The output name made from an input name: the extension replaces everything from the first
// "." of the file-name part (after the last "/" or "\", its leading dots not counting), or is
// appended when there is none.
std::string derivename(std::string_view inname, std::string_view extension);

// Parses argv (argc counting the program itself). Shows the banner or the help screen, and
// ends the run, when the call asks for one or is malformed.
settings parse(int argc, const char* const* argv);

}  // namespace vorn::driver
