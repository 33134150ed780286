// The runs of one invocation, in the order the entry point takes them. The driver owns every
// read, write, message and exit code: the codec only turns text into bytes and back.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "driver/cli.hpp"
#include "driver/failures.hpp"
#include "driver/runplan.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

// The mode and the name the begin line of an encode carries: --mode and --name when given,
// else the input's own permission bits (a stream's: those of a new file) and last component.
std::pair<unsigned, std::string> carriedbegin(const runplan& s, const platform::infile& in);

// Each run reads the input the entry point opened (with m, the first of the inputs).
void encoderun(const runplan& s, platform::infile& in);
void decoderun(const runplan& s, platform::infile& in, runoutcome& outcome);
// Tells the method of the first file of o.inname and asks whether to decode it; returns only
// after a yes, with the input back at its start, the method the decode takes: the one found,
// or with c the options' own (every later file of the input has its own, found as -dc finds
// it).
codec::method analyzerun(const options& o, platform::infile& in);
// Lists every file of the input on standard output without creating anything: mode, size,
// method, whether it is whole (or what is wrong, and where), and the name a decode would
// create it under; then a total line. The run's exit code is the one a decode would end
// with for the first file that is not whole.
void listrun(const runplan& s, platform::infile& in, runoutcome& outcome);

// The whole invocation: parses, runs the matching blocks, returns the exit code.
int vornmain(int argc, const char* const* argv);

// "UUENCODING [in] to [out]" and its kin: the form's word, then what the run does.
std::string announcement(codec::method m, std::string_view doing, const std::string& inshown,
                         const std::string& outshown);

}  // namespace vorn::driver
