// The decode and listing runs for a program that links the driver (the Python module): the
// same runs as -dc and -t, their files and words returned instead of printed, and the exit
// code the run would end with. Each call is a run of its own; calls on different threads do
// not meet (each captures its own messages).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/exitcodes.hpp"
#include "driver/runs.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

// What a run read: a file by its path, or text in memory (which must outlive the run).
struct libraryinput {
  bool inmemory = false;
  std::string path;
  std::string_view text;
};

struct libraryrun {
  std::vector<listedfile> files;   // listinput: each file the listing has, in its order
  std::vector<std::string> made;   // extractinput: each file made, by its name in the folder
  exitcode code = exitcode::done;  // what the run would end with
  std::string messages;            // what it would have said, in order, on either stream
};

// What `vorn -t` lists for the input (with `m` as -d's letter would give it, or none), each
// file's bytes as well with keepbytes (what `vorn -dc` writes); nothing is created.
libraryrun listinput(const libraryinput& in, codec::method m, bool keepbytes);

// What `vorn -dc` does with the file at `path` in `folder` (empty: the current one), under p
// with keep: every file made there through the same placement and outputs.
libraryrun extractinput(const std::string& path, const std::string& folder, bool keep,
                        codec::method m);

}  // namespace vorn::driver
