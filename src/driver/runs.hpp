// The runs of one invocation, in the order the entry point takes them. The driver owns every
// read, write, message and exit code: the codec only turns text into bytes and back.
#pragma once

#include <cstdint>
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

// A file of the listing, as a program that links the driver gets it: the listing's columns
// as values.
struct listedfile {
  unsigned mode = 0;  // the permission bits a decode would make it with
  std::uint64_t size = 0;
  std::string method;  // the listing's method column ("UU", "MIME base64", "UU in parts", ...)
  codec::method m = codec::method::none;
  bool mime = false;
  std::string state;               // "whole", or what is wrong and where
  std::string why;                 // what is wrong, without where; empty for a whole file
  exitcode code = exitcode::done;  // the exit code a decode would give it
  // The name a decode would create it under (as it is, not as messages show it); a refused
  // name as its begin line has it.
  std::string name;
  bool standardoutput = false;  // a decode would write it to standard output
  bool refused = false;         // its name cannot be made into one
  std::uint64_t line = 0;       // the input line where it ended (its first part's begin line)
  std::uint64_t parts = 0;      // a file in parts: how many; 0 otherwise
};
// Where the listing's files go. With keepbytes, the bytes a decode would write as well: each
// file's are those kept after the file added before it.
class listedfiles {
 public:
  virtual ~listedfiles() = default;
  virtual void add(listedfile f) = 0;
  virtual bool keepbytes() const { return false; }
  // Room for at least `least` more bytes, and how many of them were written.
  virtual codec::outbuffer byteroom(size_t least) {
    (void)least;
    return {};
  }
  virtual void kept(size_t n) { (void)n; }
};
// The listing's files to `to` instead of standard output, and no total line; the same
// outcome as listrun.
void listrun(const runplan& s, platform::infile& in, runoutcome& outcome, listedfiles& to);

// The whole invocation: parses, runs the matching blocks, returns the exit code.
int vornmain(int argc, const char* const* argv);

// "UUENCODING [in] to [out]" and its kin: the form's word, then what the run does.
std::string announcement(codec::method m, std::string_view doing, const std::string& inshown,
                         const std::string& outshown);

}  // namespace vorn::driver
