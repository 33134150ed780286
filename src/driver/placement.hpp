// Where a decoded file goes: the one rule the decode, the listing and the analysis share, so
// each tells the name the others would give.
#pragma once

#include <set>
#include <string>

#include "driver/cli.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

struct placement {
  enum class kind {
    standardoutput,  // the outfile "-", or a begin-line name that means standard output
    outfile,         // the outfile the command line gives: every file of the run goes there
    newfile,         // a new file under `name`, made from the begin line
    refused,         // the begin line's name cannot be made into one (see `why`)
  };
  enum class refusal { none, toolong, unusable };
  kind how = kind::refused;
  std::string name;   // outfile and newfile: the file's name
  unsigned mode = 0;  // the permission bits a file is made with
  refusal why = refusal::none;
  bool unnamed = false;  // the begin line names no file: `name` is one of its own
  // Not empty: an earlier file of the run had this name; `name` is NAME.1, NAME.2, ... instead.
  std::string taken;
};

// The file of `begin` in a run of `o`, after the files of the run that took the names in
// `taken`. A begin line's name counts with its last component only (the name is outside input
// and may name the file, never the folder); a MIME part's never means standard output. A line
// that names no file gets `unnamed`, or the first of unnamed.1, ... that is free on disk.
// The file is made with the begin line's permission bits (never setuid, setgid or sticky), or
// for a MIME part, which carries none, those of any new file.
placement place(const options& o, const codec::beginline& begin,
                const std::set<std::string>& taken);

// The same for a run with no outfile: what the begin line itself asks for. `folder`: where the
// new file is to be made (empty: the current folder), where free names are looked for.
placement placebyname(const codec::beginline& begin, const std::set<std::string>& taken,
                      const std::string& folder = {});

}  // namespace vorn::driver
