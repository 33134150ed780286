// The body of a yEnc entry as the entry decoder reads it: its data lines straight from the
// caller's slice, checked against the size and CRC-32 of its header and its =yend line.
// Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/entry.hpp"
#include "codec/entryframing.hpp"
#include "codec/kernels.hpp"
#include "codec/textsource.hpp"
#include "codec/yencheader.hpp"

namespace vorn::codec {

// Reads a yEnc body up to its =yend line. Bytes 0 to 255 all stand in it, a Ctrl-Z too, so the
// body reads its lines itself, never through text mode: a carriage return is passed over as
// the data-line decoder does, and nothing else is dropped. Owns the line being gathered, the
// bytes decoded but not yet written (a line longer than the room), their count and CRC-32.
class yencbody {
 public:
  yencbody(bool analyze, const kernels& k, textsource& text, entry& e, bodyend& end)
      : analyze_(analyze), k_(k), text_(text), e_(e), end_(end) {}

  void reset();
  // The body starts after its header; a part's only after its =ypart line (until then the
  // entry is not started: its place in the file is not known).
  void begin(const yencheader& h);
  // A part of a file in parts, once its =ypart line was read: its place in the file, as a
  // part line gives one (from counted from 0, to past its last byte).
  bool part(partline& p) const;
  std::uint32_t crc32() const { return crc_; }
  std::optional<std::uint32_t> filecrc32() const { return filecrc_; }
  step read(slice& s, outbuffer& out);
  // The input has ended: the line it cut off is read as a last line; without =yend the body
  // was cut short.
  step atendofinput(outbuffer& out);

 private:
  size_t fulllines(slice& s, outbuffer& out);
  void line(outbuffer& out);
  void endline(std::string_view l);
  bool flush(outbuffer& out);
  void count(const unsigned char* p, size_t n);

  const bool analyze_;
  const kernels& k_;
  textsource& text_;
  entry& e_;
  bodyend& end_;

  yencheader header_;
  std::string line_;       // the line being gathered, carriage returns and all
  bool overlong_ = false;  // longer than a line is kept
  bool damaged_ = false;   // the last line read was damaged: the body ends after its bytes
  std::string pending_;    // decoded, not yet written
  size_t pendingat_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t from_ = 0, to_ = 0;  // a part's bytes in the file
  std::optional<std::uint32_t> filecrc_;
};

}  // namespace vorn::codec
