// The guard against an outfile that is really an input: a shell glob of two names gives the
// second as the outfile (`vorn -d *.eml`, `vorn -eu *.jpg`), and the run would destroy it.
#pragma once

#include "driver/cli.hpp"

namespace vorn::driver {

// Ends the run (exit code 5, with a message naming the letter m) when the outfile on the
// command line is an existing regular file that the run must not write over: for a decode or
// a listing one in which vorn would find something to decode (a begin line anywhere, a MIME
// part, a part line, or a run of body lines of a posting), for an encode one that holds no
// encoded text (binary data). An empty file, and an encoded one under an encode, are replaced
// as the command line asks.
void refuseinputasoutfile(const options& s);

}  // namespace vorn::driver
