// What a run does with the options: built once, before the run starts, from what the command
// line says and what came of it so far (the inputs that opened, the method an analysis found,
// the outfile an encode of several inputs names). The options themselves stay as parsed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/cli.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

struct runplan {
  const options& given;
  codec::method method = codec::method::none;
  std::string inname;               // the input read first: the one the entry point opened
  std::vector<std::string> inputs;  // every input the run reads, in order, inname first
  std::string outname;              // the outfile; for an encode, the name it writes its text under
  bool decodeeveryfile = false;     // every file of the input, not only the first
  bool keepgoing = false;           // a failing file is reported and the next one follows
  bool quiet = false;               // no banner lines: --quiet, or a listing, which is the report
  // Not null: each file the decode made is added, by its name in the folder (a program that
  // links the driver wants them).
  std::vector<std::string>* made = nullptr;

  bool instdin() const { return inname == "-"; }
  // The output is standard output whatever the input holds.
  bool outstdout() const {
    return outname == "-" && (given.outfilenamegiven || given.op == operation::encode);
  }
};

// The plan of a run of `o` that reads `inputs` from `inname` on, writes to `outname` and takes
// method m.
inline runplan planfor(const options& o, std::string inname, std::vector<std::string> inputs,
                       std::string outname, codec::method m) {
  return {o,
          m,
          std::move(inname),
          std::move(inputs),
          std::move(outname),
          o.decodeeveryfile,
          o.decodeeveryfile || o.namesareinputs,
          o.quiet || o.op == operation::list};
}

}  // namespace vorn::driver
