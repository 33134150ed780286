// Files in parts: encoding with --split (splitencode.cpp), and decoding the parts of a file in
// any order (splitrun.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "codec/parts.hpp"
#include "driver/cli.hpp"
#include "driver/output.hpp"
#include "driver/runs.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

// Encodes the input in parts of at most s.split characters, named after the output with
// .001, .002, ... appended (one after the other on standard output). A stream is read into a
// spool first: the number of parts is known before the first part line is written.
void encodesplit(const runplan& s, platform::infile& in);

}  // namespace vorn::driver
