// The runs of one invocation, in the order the entry point takes them. The driver owns every
// read, write, message and exit code: the codec only turns text into bytes and back.
#pragma once

#include <string>
#include <string_view>

#include "driver/cli.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

// `abortifexist`: when something of that name exists, ends the run with exit code 6 and
// prints nothing; otherwise returns.
void abortifexist(const std::string& path);

// Each run reads the input the entry point opened.
void encoderun(const settings& s, platform::infile& in);
void decoderun(const settings& s, platform::infile& in);
// Sets the detected method and the decode operation in s; returns only after a yes, with the
// input back at its start.
void analyzerun(settings& s, platform::infile& in);

// The whole invocation: parses, runs the matching blocks, returns the exit code.
int vornmain(int argc, const char* const* argv);

// "UUENCODING [in] to [out]" and its kin: the form's word, then what the run does.
std::string announcement(codec::method m, std::string_view doing, const std::string& inshown,
                         const std::string& outshown);

}  // namespace vorn::driver
