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

// What the decode run lends the decoding of parts: its input, whose text the cutter ends at
// each part line, and its outputs.
class partinput {
 public:
  virtual ~partinput() = default;
  // One decoder call over the text up to the next part line (see partcutter::step).
  virtual codec::status step(codec::decoder& d, codec::outbuffer& out) = 0;
  virtual codec::partcutter& cutter() = 0;
  // Reads past the rest of the text up to the next part line (see partcutter::skip).
  virtual void skiptopart() = 0;
  // "NAME:LINE" for an input line counted over the whole text, and the input being read.
  virtual std::string where(std::uint64_t line) const = 0;
  virtual std::string inputshown() const = 0;
  // The output of a file, as the run makes it (its name, p, NAME.1, ...); done: it takes its
  // name; abandon: it failed.
  virtual output& openfor(const codec::beginline& begin, codec::method m) = 0;
  virtual void filedone() = 0;
  virtual void abandon() = 0;
  // The file of part p (nullptr: a part line too damaged to tell its file) cannot be made whole:
  // `why` is the line that tells why (its input and line first), code the run's exit code for it.
  // Reported, or listed.
  virtual void failed(const codec::partline* p, const codec::beginline* begin,
                      std::uint64_t decoded, const std::string& why, exitcode code) = 0;
  // Decodes the files whose begin lines stand in the rest of a part's text, as the run
  // decodes any (with c); `base` is the input line before the first the decoder reads.
  virtual void entries(codec::decoder& d, std::uint64_t base) = 0;
};

// Reads the rest of the input, which starts at a part line: each part's body is decoded into
// a spool at the offset its part line gives, and a file takes its name once every part of it
// has come and its end line was read. Without c only the first file of parts is decoded,
// and the run stops reading once it is whole; with c every one, and the files between parts.
void decodeparts(const runplan& s, partinput& in, runoutcome& outcome);

}  // namespace vorn::driver
