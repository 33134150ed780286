// The input of a decode, a listing or an analysis, and the one loop that feeds its text to the
// scan and the scan's events to the run's sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/barebase64.hpp"
#include "platform/progress.hpp"
#include "platform/streams.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

// Reads the next block of the input its own way, or a stretch of the input elsewhere (the full
// lines of a large body, on several cores) instead of giving it to the scan: asked before
// each block is read.
class readaside {
 public:
  virtual ~readaside() = default;
  // True when it filled `block` itself with the next `got` bytes of text (the input's position
  // then stands after them); false to let the reader read on from the input's position.
  virtual bool block(platform::infile& in, char* block, size_t size, size_t& got) = 0;
};

// The input, read in blocks into a buffer that starts on a page. The scan takes every byte it
// is given (it keeps a line cut by the block's end), so each read fills the buffer from its
// start, at the file position's own page phase. Several inputs are read one after the other
// as one text.
class reader {
 public:
  static constexpr size_t blocksize = 256 * 1024;

  // `in` is open on names[0]; the others are opened as the text reaches them.
  // metered: show the progress line while each input is read.
  reader(platform::infile& in, std::vector<std::string> names, bool metered);

  platform::infile& current() { return *current_; }
  const std::string& currentname() const { return names_[index_]; }

  // A new block once the last is used up, or the end of the input once none comes. A failed
  // read ends the run with exit code 1.
  void fill();
  codec::inbuffer& text() { return text_; }
  bool ended() const { return ended_; }

  // At least the bytes of the current input not yet decoded: those not read, and the last
  // block, which the scan may still hold; 0 when not known.
  std::uint64_t unread() const;

  // The input a line counted over the whole text stands in (as messages show its name), and
  // its line there; "NAME:LINE" of the same.
  std::pair<std::string, std::uint64_t> locate(std::uint64_t line) const;
  std::string where(std::uint64_t line) const;
  // The same for a line that may stand in a part's decoded text (see
  // codec::scan::decodedplace).
  std::string where(std::uint64_t line, const std::vector<std::uint64_t>& decoded) const;
  // The message for lines skipped between the parts of a file, in the input they stand in.
  std::string gap(const codec::gap& g) const;

  // How many inputs were opened so far: a new one's text starts at the next block.
  size_t opened() const { return starts_.empty() ? 1 : starts_.size(); }

  // While the text of a joined message is read, its lines are told as the input lines they
  // came from.
  class linemap {
   public:
    virtual ~linemap() = default;
    virtual std::uint64_t inputline(std::uint64_t line) const = 0;
  };
  const linemap* joined = nullptr;

  bool failedinput = false;  // an input after the first could not be opened
  // Sees every block as it is read (nullptr: nothing does).
  barebase64* watcher = nullptr;
  // Asked before every block (nullptr: nothing is).
  readaside* aside = nullptr;

 private:
  bool opennext();

  platform::infile& first_;
  std::vector<std::string> names_;
  bool metered_;
  size_t blocksize_;
  size_t index_ = 0;
  platform::infile* current_;
  std::optional<platform::infile> next_;
  std::optional<platform::progressmeter> meter_;
  platform::pagebuffer block_;
  codec::inbuffer text_;
  bool ended_ = false;
  bool unterminated_ = false;  // the input read so far does not end with a newline
  std::uint64_t lines_ = 0;    // newlines read so far over all inputs
  // Each input opened so far (its index in names_) and the lines before it.
  std::vector<std::pair<size_t, std::uint64_t>> starts_;
};

// What a run does with the scan's events. Bytes of an entry go where room() says (no room:
// none are wanted yet, or at all); take() gets every other event and says whether the run
// wants more of the input.
class scansink {
 public:
  virtual ~scansink() = default;
  virtual codec::outbuffer room() = 0;
  virtual void wrote(size_t n) = 0;
  virtual bool take(codec::scan::event e) = 0;
};

// The run's one loop: the reader's text through the scan into the sink, until the input is
// over or the sink has what it wants.
void runscan(reader& r, codec::scan& sc, scansink& to);

}  // namespace vorn::driver
