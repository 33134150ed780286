// The parts of a mail whose text is read with its transfer encoding undone (quoted-printable or
// base64 text, a message sent encoded): their lines are decoded ahead of the entry decoder, which
// reads the decoded text as it reads any text. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/entryframing.hpp"
#include "codec/mime.hpp"
#include "codec/textsource.hpp"

namespace vorn::codec {

// Undoes one transfer encoding over text that arrives in pieces of any size, line by line, up
// to the line that ends the part. Owns the text given to it and not read yet, the start of the
// line at hand (kept until it is known not to end the part), and the state of the decoding
// across lines and pieces: RFC 2045 quoted-printable (6.7: "=XX", soft line breaks, trailing
// blanks left out) or base64 (groups across lines, anything outside the alphabet left out).
// The decoded text is written in text mode: no carriage return, nothing after a Ctrl-Z.
class transferlines {
 public:
  transferlines(mime::transfer t, size_t depth, bool outermost)
      : t_(t), depth_(depth), outermost_(outermost) {}

  // Text for the part (text mode), read before anything given later.
  std::string pending;

  // Decodes what pending holds, appending to `to`, up to the line that ends the part as `ends`
  // tells; ended() then, and pending holds that line and what follows it.
  void take(const bodyend& ends, std::string& to);
  // No more text comes: the line cut off is the part's last.
  void finish(const bodyend& ends, std::string& to);
  bool ended() const { return ended_; }
  // The lines of its text the part took, its last line included.
  std::uint64_t lines() const { return lines_; }

 private:
  void decode(std::string_view piece, std::string& to);
  // A whole line, its newline excluded, with its line end: the common case, read in blocks.
  void wholeline(std::string_view line, std::string& to);
  void lineend(std::string& to);
  void out(char c, std::string& to) {
    if (c == ctrlz) stopped_ = true;
    if (stopped_ || c == carriagereturn) return;
    to.push_back(c);
    openline_ = c != '\n';
  }
  void flushblanks(std::string& to);
  // The decoded text ends with a whole line, whatever was decoded last.
  void closeline(std::string& to) {
    if (openline_) to.push_back('\n'), openline_ = false;
  }
  void quotedprintable(std::string_view piece, std::string& to);
  void base64(std::string_view piece, std::string& to);

  const mime::transfer t_;
  const size_t depth_;
  const bool outermost_;
  bool ended_ = false;
  bool stopped_ = false;   // a decoded Ctrl-Z ended the text
  bool openline_ = false;  // the decoded text written so far does not end with a newline
  std::uint64_t lines_ = 0;
  // The start of the line at hand, while it may still be one that ends the part.
  std::string head_;
  bool headdone_ = false;    // the line at hand is known not to end the part
  bool afterempty_ = false;  // the last line was empty
  // Quoted-printable: where an "=" sequence stands, and the blanks not yet known to be
  // trailing ones.
  enum class qp { text, equals, hex, equalsblank } qp_ = qp::text;
  char hex_ = 0;
  std::string blanks_;
  // Base64: the group being read.
  std::uint32_t group_ = 0;
  unsigned have_ = 0;
};

// The parts being read decoded, each inside the last one's decoded text, at most mime::maxdepth:
// the text of the innermost goes to the decoder as its held text. Owns the counting that turns
// the decoder's lines (which run on through the decoded text) into input lines, and a line of a
// decoded text into its place: the part, the part inside it, ..., the line.
class transferstack {
 public:
  bool active() const { return !levels_.empty(); }
  bool full() const { return levels_.size() >= mime::maxdepth; }

  // A part starts after the decoder's line `lineno` (the end of its header block): its text is
  // `firstline` (when hasfirst: a line that began its body, the header block having no empty
  // line) and then what follows. t and depth as the tracker tells them.
  void start(mime::transfer t, size_t depth, std::uint64_t lineno, std::string_view firstline,
             bool hasfirst);
  // Before reading on after start: the text the decoder held is the part's.
  void takeheld(textsource& text);

  // Gives the decoder more text: decoded text of the innermost part, or, once that part ended
  // and the decoder read all its text, what follows it. False when the input `in` is used up
  // first.
  bool fill(inbuffer& in, textsource& text, const bodyend& ends);
  // The input has ended: the parts end with it, their text going to the decoder.
  void fillended(textsource& text, const bodyend& ends);

  // The input line of the decoder's line `lineno`: for a line of a part's decoded text, the
  // line where the outermost part's header block ends.
  std::uint64_t inputline(std::uint64_t lineno) const;
  // For a line of a part's decoded text: where each part inside the outermost one starts in
  // the text around it, then the line in the innermost one's text. Empty for an input line.
  std::vector<std::uint64_t> place(std::uint64_t lineno) const;

 private:
  struct level {
    transferlines lines;
    std::uint64_t startsafter;  // the decoder's line its header block ended at
    std::uint64_t at;           // that line in the text around it
    // Lines of its own text that parts inside it took, less the lines the decoder read of
    // their decoded text.
    std::int64_t shift = 0;
    bool fresh = true;  // the decoder's held text not yet taken
  };
  // Makes level k give text into `to`; false when nothing came (its input is used up).
  bool produce(size_t k, inbuffer* in, textsource& text, std::string& to, const bodyend& ends,
               bool ended);
  void pop(textsource& text);
  // fill, and with `in` null fillended.
  bool advance(inbuffer* in, textsource& text, const bodyend& ends);

  std::vector<level> levels_;
  std::int64_t shift_ = 0;  // the same as level::shift, for the input
  // The input ended at a Ctrl-Z while decoded text was still to come: the text ends once the
  // parts give the last of it, not before.
  bool ctrlz_ = false;
};

}  // namespace vorn::codec
