// The framing of an entry as the decoder reads it: the search for its begin line (behind a
// quote prefix too, taken only when the line after it can start a body), and what ends its
// body (the end line, "====", a MIME part's boundary, a mailbox's "From ", the next message).
// The begin and end lines themselves are parsed in framing.cpp. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/entry.hpp"
#include "codec/mime.hpp"
#include "codec/textsource.hpp"
#include "codec/yencheader.hpp"

namespace vorn::codec {

// How much of a line the begin-line search keeps: far beyond any real path.
inline constexpr size_t beginlinekeep = 64 * 1024;

// A begin line of the forms `accept` allows, or one behind a quote prefix (">", "> ", "| ",
// and repeats of them), which is put in `quote`; a yEnc header too where `accept` allows one,
// what it tells put in `y` when given.
bool readbeginline(std::string_view text, form accept, beginline& b, std::string& quote,
                   yencheader* y = nullptr);

// The search for an entry's begin line. Owns the forms looked for, the candidate begin line
// (read but not yet taken: it counts only when the line after it can start a body) with its
// quote prefix, and whether the text is a later part of a file, whose body stands where a
// begin line would: nothing further on may then be taken for that begin line.
class beginsearch {
 public:
  beginsearch(method given, form accept) : given_(given), accept_(accept) {}

  enum class outcome { needmore, taken, searchon, nobegin };

  form accept() const { return accept_; }
  // The text is a part after the first, its body of form `which` starting at once.
  void forpart(form which);
  // The line gathered in text: true when it is a begin line, whose next lines are looked at.
  bool consider(textsource& text);
  // Looks at the lines after the candidate, taking them into text.ahead (which goes back in
  // front of the rest whatever the outcome): needmore until they decide.
  outcome lookahead(slice& s, textsource& text);
  // The input ended while they were looked at: nothing after the begin line, and it stands
  // with its body missing; else the line the end cut off decides.
  outcome lookaheadended(const textsource& text) const;

  const beginline& candidate() const { return candidate_; }
  const std::string& prefix() const { return candidateprefix_; }
  // A yEnc candidate is taken at once (its body may start with any byte); what it tells.
  const yencheader& yheader() const { return yheader_; }

 private:
  enum class verdict { yes, no, needmore };
  verdict canstartbody(std::string_view l, bool first) const;
  std::string_view lookedline(const textsource& text) const;
  outcome decided(bool yes) const;

  const method given_;
  const form accept_;
  bool partbody_ = false;
  beginline candidate_;
  std::string candidateprefix_;
  yencheader yheader_;
};

// What ends a body, told to the body that reads it. A UU body ends at its zero-count line
// (or a bare "end"), then the end line, unless the body stands bare; a base64 body at "===="
// unless it is a MIME part, which ends at the line starting what follows it (a boundary of an
// enclosing multipart, a mailbox's "From ", outside every multipart the next message's
// header) or at the end of the input. Owns the mail around the entries (followed over the
// whole input: a base64 part of it is an entry), whether the entry is such a part, and the
// peek at a line of its body that may end it.
class bodyend {
 public:
  // MIME parts are entries when the body may be base64 (no UU method given).
  explicit bodyend(method given) : mail_(given == method::none || given == method::base64) {}

  // The text starts inside a body: no end line follows it, and there is no mail around it.
  void setbare() { bare_ = true, mail_ = tracking_ = false; }
  // The UU zero-count line ends the entry: no end line follows.
  bool bare() const { return bare_; }
  // Follows on from where `o` stands in the mail, its own settings kept.
  void followon(const bodyend& o) {
    const bool fragments = tracker_.fragmentsallowed();
    tracker_ = o.tracker_;
    tracker_.allowfragments(fragments);
  }
  // The mail around the entries is inside a multipart.
  bool inmultipart() const { return mail_ && tracker_.inmultipart(); }
  // The entry ends; the next one starts as no MIME part.
  void reset() {
    part_ = multipart_ = peeking_ = peeked_ = afterempty_ = leading_ = padded_ = false;
  }

  // The line gathered in text, outside a body, given to the mail: true when it ended the
  // header block of a base64 part, which is then the entry (its begin line is set).
  bool partstarts(const textsource& text, beginline& begin);
  // After partstarts: the header block ended at that line, which is the body's first.
  bool bodyatline() const { return tracker_.bodystartshere(); }
  // After partstarts: the line ended the header block of a part whose text is read with its
  // transfer encoding undone (see mime::tracker::decodedpart), and the multiparts around it.
  mime::transfer decodedpart() const { return tracker_.decodedpart(); }
  size_t depth() const { return tracker_.depth(); }
  // Whether a line of such a part ends it (see mime::tracker::endsdecoded).
  bool endsdecoded(std::string_view line, std::uint64_t length, bool afterempty, size_t depth,
                   mime::transfer t, bool outermost) const {
    return tracker_.endsdecoded(line, length, afterempty, depth, t, outermost) !=
           mime::separator::none;
  }
  // A line of a UU body or the line after it: the mail's structure goes on under it.
  void follow(const textsource& text) {
    if (tracking_) (void)tracker_.take(text.line, text.length);
  }

  // message/partial parts are entries (fragments) as well.
  void allowfragments() {
    if (mail_) tracker_.allowfragments();
  }
  // The line numbered `line` starts another input.
  void newinput(std::uint64_t line) { inputat_ = line; }
  // Where a fragment's body may end, told for each line of it (gathered in text and counted):
  // not at this line; here (a boundary, a mailbox's "From ", another input's first line); or
  // here if the header block this line starts (after an empty line) is a message's own.
  enum class fragmentcut { none, here, ifmessage };
  bool fragmentleading() const { return leading_; }
  fragmentcut fragmentline(const textsource& text);
  // The fragment ends before input line `line`: text.ahead holds the text from that line on,
  // which goes back to be read again (the begin-line search gives it to the mail).
  step fragmentends(textsource& text, entry& e, std::uint64_t line);

  // Base64: the entry is a MIME part, so "====" does not end it.
  bool inpart() const { return part_; }
  bool endline() const { return !part_; }
  // What the end of the input means inside the body: a part of a multipart must reach its
  // boundary, a whole message's part ends with the input; any other body is cut short.
  status cut() const { return part_ && !multipart_ ? status::done : status::truncated; }
  // A part of a multipart cut off before its boundary is whole all the same when its base64
  // ended with its padding: the data says it is complete.
  status wholeifpadded(status code, bool padded, entry& e) const {
    if (code != status::truncated || !part_ || !padded) return code;
    e.tolerances |= unclosedpart;
    return status::done;
  }

  // The peek, within a part's base64 body. At a line's first character in text mode: true
  // when the line may end the part and must be looked at whole first (into text.ahead).
  bool peekat(char first);
  bool peeking() const { return peeking_; }
  // Full lines were read past the peek.
  void fulllines() { peeked_ = afterempty_ = false; }
  // The line looked at is whole in text.ahead: more when it does not end the part (it goes
  // back to be read as base64: replay text.ahead); else how the part ended, the line then
  // taken as the mail's.
  status peekdecided(textsource& text);
  // The line an analysis reads of a part's body, whole as far as a separator can be.
  step analyzepart(slice& s, textsource& text, entry& e);
  // The gathered line of a part's body under analysis: true when it ended the part (e ended).
  bool partline(textsource& text, entry& e);
  bool analyzedpadded() const { return padded_; }

  // The UU form's end line, the line after the body: done, or noendline (where it is the next
  // file's begin line, that line stays for the next entry).
  step readendline(slice& s, textsource& text, entry& e, form accept);
  // The input ended where the end line should be.
  step endlineended(textsource& text, entry& e);

 private:
  status partended(mime::separator sep) const {
    return sep == mime::separator::mbox && multipart_ ? status::truncated : status::done;
  }

  mime::tracker tracker_;
  bool mail_;
  bool tracking_ = true;  // the mail's structure is followed (its encoded text parts undone)
  bool bare_ = false;
  bool part_ = false;
  bool multipart_ = false;     // the part must end at a boundary
  bool peeking_ = false;       // a line that may end the part is being looked at
  bool peeked_ = false;        // the line at hand was looked at and does not end the part
  bool afterempty_ = false;    // the part's last line was empty
  std::uint64_t inputat_ = 0;  // the first line of the latest input after the first
  // The first fragment's text is still in the header blocks it starts with (the message inside
  // it, and the message inside that one when it is a fragment too).
  bool leading_ = false;
  mime::separator fragmentsep_ = mime::separator::none;  // what ended the fragment
  bool padded_ = false;  // under analysis: the part's last line of data ended in "="
};

}  // namespace vorn::codec
