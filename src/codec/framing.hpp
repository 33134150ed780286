// Begin and end lines read from a text stream.
#pragma once

#include "platform/streams.hpp"
#include "vorn/codec.hpp"

namespace vorn::codec {

// Reads a line already taken from a stream as a begin line; false when it is not one.
bool parsebeginline(const platform::textline& line, beginline& out);

// The begin-line search: skips lines until a begin line and stores it in `out`. Returns false
// when the input ends (or a read fails) first.
bool findbeginline(platform::textin& in, beginline& out);

// Reads the line after the body; true when it is the end line.
bool checkendline(platform::textin& in);

}  // namespace vorn::codec
