// The output of a run: where it goes, how it is created, and what becomes of it when the run
// ends well or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/spool.hpp"
#include "platform/streams.hpp"

namespace vorn::driver {

// Where an output goes.
struct target {
  enum class kind {
    standardoutput,  // "-", or a begin-line name that means standard output
    asgiven,         // an outfile on the command line: links followed, devices allowed
    newfile,         // a name from a begin line: a new file that takes the name at the end
  };
  kind how = kind::asgiven;
  std::string name;      // the file's name (not for standard output)
  std::string shown;     // the name the run's announcement shows
  bool protect = false;  // option p: never replace anything that stands under the name
  bool setmode = false;  // give the file the permission bits `mode` (never setuid or sticky)
  unsigned mode = 0;
  std::vector<std::string> inputs;  // every input of the run: none may be the output
  bool keeppartial = true;          // a new file that fails is kept as NAME.part (decoded data)
  // About how many bytes the output gets (exact for encode, at most this for decode); 0 when
  // not known. A new regular file larger than its buffer has that room reserved on the disk.
  std::uint64_t expected = 0;
  // A new file's data already written, each byte at its place, in a file with no name made in
  // a folder (spool::createin): when that is the folder the new file goes in, that file becomes
  // the output, as it is, and the spool gives it up.
  platform::spool* adopt = nullptr;
};

// The folder a path names its file in: a new file beside it can take its name by rename.
std::string folderof(const std::string& path);

// The output of a run. It is closed on every way out of the run, so what was written stays,
// and a failed write is reported once, under the name the messages show.
//
// A new file gets its data in a temporary file of the current folder (unnamed where the
// filesystem allows), which replaces whatever stands under the name only when the file is
// whole. So no link, device or file found there is written through, and a file that fails
// leaves an existing one as it was, its partial data kept as NAME.part.
class output {
 public:
  output() = default;
  output(const output&) = delete;
  output& operator=(const output&) = delete;
  ~output();

  // Creates the output for t, and ends the run when it may not or cannot be: exit code 6
  // under p when something stands under the name, 2 when it is an input (`input`, or one of
  // t.inputs) or a directory, or when creating it fails.
  void open(const target& t, const platform::infile& input);

  platform::outfile& file() { return file_; }
  // The output is the file target::adopt held: its data is in it already.
  bool adopted() const { return adopted_; }
  // The name the announcement shows; failures are reported under the file's own name, or as
  // "standard output".
  const std::string& shown() const { return announced_; }
  // Ends the run with exit code 2 when a write failed.
  void check();
  // Flushes and closes, and puts a new file in place; exit code 2 when a write failed, 6
  // when p finds something standing under the name.
  void close();

 private:
  void openasgiven(const target& t, const platform::infile& input);
  int openbeside(const target& t, const std::string& path);
  void replaceasgiven(const target& t, const platform::infile& input,
                      const platform::filestatus& there, const platform::filestatus& name);
  void refuseinput(const platform::filestatus& named, const target& t,
                   const platform::infile& input);
  void reportfailure();
  void keeppartial();

  std::string shown_, announced_;
  platform::outfile file_;
  bool open_ = false;
  bool newfile_ = false;  // a new file not yet placed under its name
  bool reported_ = false;
  std::string temporary_, name_;
  bool noreplace_ = false;
  bool standing_ = false;  // a file stood under the name when the output was opened
  bool adopted_ = false;
  bool keep_ = true;
};

}  // namespace vorn::driver
