// Begin and end lines read from a text stream.
#pragma once

#include "platform/streams.hpp"
#include "vorn/codec.hpp"

namespace vorn::codec {

// Reads a line already taken from a stream as a begin line of the forms `accept` allows;
// false when it is not one.
bool parsebeginline(const platform::textline& line, beginline& out, form accept = form::uu);

// The begin-line search: skips lines until a begin line of the forms `accept` allows (with
// either, whichever comes first) and stores it in `out`; out.which tells its form. Returns
// false when the input ends (or a read fails) first.
bool findbeginline(platform::textin& in, beginline& out, form accept = form::uu);

// Reads the line after the body; true when it is the end line.
bool checkendline(platform::textin& in);

}  // namespace vorn::codec
