// Large inputs on several cores: the run of full lines of an encode, or of a decoded body, cut
// into chunks of whole lines that threads read with pread, encode or decode with the full-line
// kernels, and write at their own offsets (pwrite) into a regular file, or in order into
// anything else. Everything else of a run (the begin line, the last lines, the end line, every
// message) stays with the single-threaded code around it.
#pragma once

#include <cstdint>
#include <string>

#include "driver/cli.hpp"
#include "driver/scanrun.hpp"
#include "platform/streams.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

// The threads a run over `in` takes: --threads when given, else the processors up to 8 when
// `in` is a regular file of at least threadsfrom() bytes; 1 (the single-threaded run) for
// standard input and whatever is not a regular file.
unsigned threadsfor(const options& o, const platform::infile& in, bool fromstdin);
// The size from which an input is read on several cores unless --threads says otherwise:
// VORN_THREADS_FROM (bytes) when set, which lets the tests use small files.
std::uint64_t threadsfrom();

// Encodes the input's full lines (size / the method's bytes per line of them, from byte 0) on
// `threads` cores into `out` after what it holds; the input's position then stands after those
// bytes, and the encoder is to be given the rest. Ends the run (exit code 1) when the input
// fails or shrinks while it is read; a failed write is left in `out` for its owner to report.
// Returns the bytes encoded.
std::uint64_t encodeonthreads(codec::method m, platform::infile& in, const std::string& inshown,
                              std::uint64_t size, unsigned threads, platform::outfile& out);

// The decode's reading of a body's full lines on several cores. Once an entry's body has begun,
// the reader's next block is cut short after a line, so the scan has read up to a line's start;
// when the scan would only count the full lines that follow (scan::mayskiplines), threads decode
// them (up to the first line that is not one) into the entry's output, the scan counts them, and
// the reader goes on after them. Whatever is not a run of such lines is read by the scan as ever.
class threadeddecode : public readaside {
 public:
  threadeddecode(codec::scan& sc, std::string inshown, unsigned threads)
      : sc_(sc), inshown_(std::move(inshown)), threads_(threads) {}

  // An entry's body has begun, its bytes going to `out`.
  void begun(codec::method m, platform::outfile& out);
  // An entry's body has begun whose bytes are only counted (a listing): `counted`, the bytes
  // made so far, takes those the threads make, which go nowhere.
  void begun(codec::method m, std::uint64_t& counted);
  // The entry ended, or its output went: nothing more is written for it.
  void ended() { at_ = stage::idle, out_ = nullptr, counted_ = nullptr; }

  bool block(platform::infile& in, char* block, size_t size, size_t& got) override;

 private:
  enum class stage { idle, begun, cut };
  void decodeahead(platform::infile& in);
  bool begins(codec::method m);
  // The entry's bytes made so far.
  std::uint64_t made() const {
    return (out_ != nullptr ? out_->position() : *counted_) - startedat_;
  }

  codec::scan& sc_;
  std::string inshown_;
  unsigned threads_;
  stage at_ = stage::idle;
  codec::method m_ = codec::method::none;
  platform::outfile* out_ = nullptr;
  std::uint64_t* counted_ = nullptr;  // when the bytes go nowhere
  std::uint64_t startedat_ = 0;  // the output's position (or count) where the entry's bytes start
  // What an entry writes on one thread before the rest of its lines may go to the threads (256
  // KiB by default: about what starting them costs).
  const std::uint64_t proven_ = threadsfrom() / 128;
  std::uint64_t cutat_ = 0;  // where the text given to the scan ends
};

}  // namespace vorn::driver
