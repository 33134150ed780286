// The text the entry decoder reads: slices of input in DOS text mode, the line being gathered,
// line numbers, and the text taken from the input but not read yet. Internal to the codec.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/core.hpp"

namespace vorn::codec {

// What a step of the decoder did: go on (it moved, or the entry ended), stop (the slice is
// used up or the output lacks room), or replay (text taken ahead goes back in front of the
// rest: the textsource's replay, then a fresh slice).
enum class step { go, stop, replay };

// One slice being read, with where the first Ctrl-Z in it lies, looked for only as far as the
// reading has gone, so every byte is searched once.
struct slice {
  const char* p;
  size_t n;
  size_t pos;
  bool textmode = false;      // no carriage return or Ctrl-Z in it (the decoder's held text)
  size_t checked = pos;       // no Ctrl-Z before this
  size_t ctrlzat = SIZE_MAX;  // the first Ctrl-Z, once found

  size_t left() const { return n - pos; }
  const char* at() const { return p + pos; }
  // How many of the next `want` bytes come before a Ctrl-Z.
  size_t upto(size_t want) {
    const size_t end = pos + want;
    if (ctrlzat < end) return ctrlzat - pos;
    // What was taken before pos held none (the kernels take no line with a Ctrl-Z): only the
    // bytes from pos on are searched, not again those the kernels went over.
    checked = std::max(checked, pos);
    if (checked < end) {
      if (const void* z = std::memchr(p + checked, ctrlz, end - checked)) {
        ctrlzat = static_cast<size_t>(static_cast<const char*>(z) - p);
        return ctrlzat - pos;
      }
      checked = end;
    }
    return want;
  }
};

// Appends n bytes (no Ctrl-Z among them) with their carriage returns left out.
void appendtextmode(std::string& to, const char* from, size_t n);

// Owns the line being gathered (its first characters and its whole length, in text mode), the
// number of the last line read, whether a Ctrl-Z ended the input, and the one pushback: the
// held text, read before any more of the input, and `ahead`, the text taken to look ahead (the
// lines after a begin line, a line that may end a MIME part, the start of a body whose method
// is being found, lines staged through text mode), which either goes back in front of the held
// text (replay) or is dropped once its reader has decided.
struct textsource {
  std::string line;
  std::uint64_t length = 0;
  std::uint64_t lineno = 0;
  bool eof = false;
  bool ctrlz = false;  // a Ctrl-Z ended it, not the end of the text
  // A Ctrl-Z was met: nothing after it is text.
  void endatctrlz() { eof = ctrlz = true; }

  std::string ahead;
  size_t aheadline = 0;  // where the line being looked at starts in ahead
  size_t aheadraw = 0;   // characters taken for that line

  void clearline() {
    line.clear();
    length = 0;
  }
  // Appends a stretch of a line (no newline in it) in text mode, keeping at most `keep`.
  void appendline(const char* from, size_t n, size_t keep);
  // Gathers the rest of a line; true once its newline was read. At a Ctrl-Z the input ends.
  bool gather(slice& s, size_t keep);
  // The gathered line without a quote prefix. A quoted empty line may have lost the blank
  // after the mark. False when a line with something on it did not carry the prefix.
  bool unquote(std::string_view prefix);

  // Starts looking ahead afresh, or at the next line after those in ahead.
  void lookfresh() {
    ahead.clear();
    aheadline = aheadraw = 0;
  }
  void looknextline() {
    aheadline = ahead.size();
    aheadraw = 0;
  }
  // Takes the rest of the line being looked at into ahead, up to `limit` characters of it in
  // text mode; true once it ended or reached the limit.
  bool lookon(slice& s, size_t limit);
  // The line being looked at, without its newline.
  std::string_view lookedline() const;

  // Full lines that text mode changes (a carriage return before each newline, as mail and
  // DOS write them) would all take the general path: whole lines of the slice go through text
  // mode into ahead at once, to be replayed, and the kernels take them from there.
  static bool carriagereturnahead(const slice& s, size_t linelength) {
    return !s.textmode &&
           std::memchr(s.at(), carriagereturn, std::min(s.left(), linelength)) != nullptr;
  }
  step stage(slice& s);

  // What was taken ahead goes back in front of whatever text was still held.
  void replay();
  // The held text, as a slice to read from, and how far that slice was read.
  bool holding() const { return heldpos < held.size(); }
  size_t heldleft() const { return held.size() - heldpos; }
  slice heldslice() const { return slice{held.data(), held.size(), heldpos, true}; }
  void heldread(size_t pos) { heldpos = pos; }
  // Once read, the held text goes.
  void heldcheck() {
    if (!holding()) held.clear(), heldpos = 0;
  }
  std::string_view kept() const { return std::string_view(held).substr(heldpos); }
  // Text in text mode read after what is held and before the rest of the input (the decoded
  // text of a part), and the held text taken away (to be decoded first).
  void hold(std::string_view t) {
    if (!holding()) held.clear(), heldpos = 0;
    held.append(t);
  }
  std::string& holdroom() {
    if (!holding()) held.clear(), heldpos = 0;
    return held;
  }
  std::string takeheld() {
    std::string rest = held.substr(std::min(heldpos, held.size()));
    held.clear(), heldpos = 0;
    return rest;
  }

 private:
  std::string held;
  size_t heldpos = 0;
};

// Inline: every line the general path reads goes through these.
inline void textsource::appendline(const char* from, size_t n, size_t keep) {
  if (std::memchr(from, carriagereturn, n) == nullptr) {
    length += n;
    if (line.size() < keep) line.append(from, std::min(n, keep - line.size()));
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (from[i] == carriagereturn) continue;
    ++length;
    if (line.size() < keep) line.push_back(from[i]);
  }
}

inline bool textsource::gather(slice& s, size_t keep) {
  const char* from = s.at();
  const auto* nl = static_cast<const char*>(std::memchr(from, '\n', s.left()));
  const size_t seg = nl != nullptr ? static_cast<size_t>(nl - from) : s.left();
  const size_t clean = s.upto(seg);
  appendline(from, clean, keep);
  if (clean < seg) {
    endatctrlz();
    s.pos = s.n;
    return false;
  }
  s.pos += seg;
  if (nl == nullptr) return false;
  ++s.pos;
  return true;
}

}  // namespace vorn::codec
