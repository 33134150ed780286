// The runs of one invocation, in the order the entry point takes them, and the framing lines
// of an encoded file around the body.
#pragma once

#include <string>

#include "driver/cli.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

// What a begin line carries: "begin", an octal mode and a name (the rest of the line after
// the mode and the blanks that follow it, trailing blanks removed).
struct beginline {
  unsigned mode = 0;
  std::string name;
  bool truncated = false;  // the line was longer than what is kept of it
};

// Reads a begin line; false when the line is not one.
bool parsebeginline(const platform::textline& line, beginline& out);

// The begin-line search: skips lines until a begin line. When the input ends first, writes
// "No 'begin' marker was found in the input file.\n" to the error stream and ends the run
// with exit code 3.
beginline findbeginline(platform::textin& in);

// Reads the line after the body. Unless it is exactly "end\n" in any case, writes
// "No 'end' marker was found in the input file.\n" to the error stream and ends the run with
// exit code 4.
void checkendline(platform::textin& in);

// The name a decoded file is created under when only the begin line names it: its last
// component (after the last "/" or "\", and without a leading drive such as "C:"), so that
// the file lands in the current directory. Empty when nothing usable is left.
std::string localname(const std::string& name);

void encoderun(const settings& s, std::string_view progress);
void decoderun(const settings& s, std::string_view progress);
// Sets the detected method and the decode operation in s; returns only after a yes.
void analyzerun(settings& s);

// The whole invocation: parses, runs the matching blocks, returns the exit code.
int vornmain(int argc, const char* const* argv);

}  // namespace vorn::driver
