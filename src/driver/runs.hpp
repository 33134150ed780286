// The runs of one invocation, in the order the entry point takes them. The driver owns every
// message and exit code: the codec only tells it how a body ended.
#pragma once

#include <string>

#include "driver/cli.hpp"

namespace vorn::driver {

// `abortifexist`: when something of that name exists, ends the run with exit code 6 and
// prints nothing; otherwise returns.
void abortifexist(const std::string& path);

void encoderun(const settings& s, std::string_view progress);
void decoderun(const settings& s, std::string_view progress);
// Sets the detected method and the decode operation in s; returns only after a yes.
void analyzerun(settings& s);

// The whole invocation: parses, runs the matching blocks, returns the exit code.
int vornmain(int argc, const char* const* argv);

}  // namespace vorn::driver
