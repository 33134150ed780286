// MIME framing for the entry decoder: which parts of a mail hold a base64 attachment, where
// their bodies end, and the names their header fields give them. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::codec::mime {

// Bounds on what outside text can make us hold.
inline constexpr size_t fieldkeep = 16 * 1024;  // one unfolded header field
inline constexpr size_t maxparameters = 64;     // parameters of one field
inline constexpr size_t maxboundary = 200;      // RFC 2046 allows 70; some mailers go past it
inline constexpr size_t maxdepth = 16;          // multiparts inside each other
inline constexpr size_t namekeep = 1024;        // a decoded name
// A line the body is looked at for a boundary: a longer one is none.
inline constexpr size_t separatorkeep = 1024;

// One parameter of a structured field ("; name=value"): its name in lower case, its value with
// the quotes and escapes of a quoted string removed.
struct parameter {
  std::string name, value;
};

// A structured field's value (Content-Type, Content-Disposition): its leading token in lower
// case ("multipart/mixed", "attachment") and its parameters, at most maxparameters.
struct fieldvalue {
  std::string token;
  std::vector<parameter> parameters;
};
fieldvalue parsefield(std::string_view value);

// Text of `charset` (RFC 2978 names, any case) as UTF-8: utf-8 and us-ascii as they are,
// iso-8859-1 and windows-1252 (with their aliases) translated. False, leaving `out` as it
// was, for any other charset.
bool toutf8(std::string_view charset, std::string_view bytes, std::string& out);

// RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=") in `text` decoded to
// UTF-8, the blanks between two adjacent words left out. A word that cannot be decoded (an
// unknown charset, a broken encoding) stays as written.
std::string decodewords(std::string_view text);

// The value of parameter `base` ("filename", "name") among `ps`, as UTF-8: the RFC 2231
// forms first ("base*=charset'lang'%XX..." and the sections "base*0*", "base*1", ... joined
// in order), else the plain "base=" with its encoded words decoded. Empty when absent. The
// percent-decoded bytes of an unknown charset stay percent-encoded as written.
std::string parametervalue(const std::vector<parameter>& ps, std::string_view base);

// A fragment of a message sent in several (message/partial, RFC 2046 5.2.2): the message's
// id, the fragment's number (from 1) and the count of fragments (0 when this one does not
// say: only the last must). headers: for the first fragment, the lines of its header block
// that the joined message keeps (every field but Content-*, Subject, Message-ID, Encrypted
// and MIME-Version), each with its newline, at most fragmentheaderkeep of them.
struct fragmentinfo {
  std::string id;
  std::uint64_t number = 0, total = 0;
  std::string headers;
};
inline constexpr size_t fragmentheaderkeep = 64 * 1024;
// The fields a joined message takes from the header block of the message inside the first
// fragment rather than from the first fragment's own: Content-*, Subject, Message-ID,
// Encrypted and MIME-Version (name: the field's name, any case).
bool enclosedfield(std::string_view name);

// A line of a header block: a field's first line ("Name:") or a folded one (a blank first).
bool fieldline(std::string_view line);
// A field's first line that only a message's own header block holds: From, Date, Message-ID,
// Received or Return-Path (RFC 5322), never a part's.
bool messagefield(std::string_view line);

// What ends a base64 part's body.
enum class separator {
  none,
  boundary,  // a boundary line of an enclosing multipart ("--b" or "--b--")
  mbox,      // "From " starting the next message of a mailbox
  message,   // outside every multipart, a header line after an empty line: another message
};

// A part's Content-Transfer-Encoding that is undone before its text is looked at.
enum class transfer { none, quotedprintable, base64 };

// Follows a mail line by line: header blocks (folded lines unfolded, field names in any case),
// the boundaries of nested multiparts, message/rfc822 parts and the "From " lines between
// the messages of a mailbox, and tells where the body of a base64 part starts. The lines it is
// not given (those of a body the decoder reads) change nothing; a part's body ends at the line
// `ends` tells of, which is then given to it.
class tracker {
 public:
  // Takes the next line (text mode, newline excluded; `length` its whole length, of which
  // `line` may hold only the start). True when the line ended the header block of a part
  // whose body is a base64 attachment: not of type text/* without a name, nor a multipart or
  // message. Its name and place are then below.
  bool take(std::string_view line, std::uint64_t length);

  // After take: the line ended the header block of a part whose text is to be read with its
  // transfer encoding undone (a text part, or any but a multipart, in quoted-printable; a text
  // part without a name in base64; a message/rfc822 part in either, whose header block then
  // starts in that text). none otherwise.
  transfer decodedpart() const { return decoded_; }
  // After take: the header block ended at this line, which is no header field (the empty line
  // was missing), so the part's body starts with it.
  bool bodystartshere() const { return bodyhere_; }
  // The multiparts open around the line last taken.
  size_t depth() const { return levels_.size(); }
  // Whether a line of a part being read with its transfer encoding undone ends it: a boundary
  // of the `depth` multiparts that were open around it, and for the outermost such part
  // (`outermost`) a mailbox's "From " line (in quoted-printable only after an empty line) or,
  // in base64 outside every multipart, the next message's header after an empty line.
  separator endsdecoded(std::string_view line, std::uint64_t length, bool afterempty, size_t depth,
                        transfer t, bool outermost) const;

  // Whether this line (of `length` in all; afterempty: an empty line of the body came before
  // it) ends the body of the base64 part last told of.
  separator ends(std::string_view line, std::uint64_t length, bool afterempty) const;

  // The part last told of: its name (UTF-8, possibly empty), whether the name was cut at a
  // bound, and whether it stands inside a multipart (so must end at a boundary).
  const std::string& name() const { return name_; }
  bool nametruncated() const { return nametruncated_; }
  bool inmultipart() const { return !levels_.empty(); }

  // message/partial parts are told of by take() as well (off until asked for); the part last
  // told of is then a fragment, whose body is text to keep as it is.
  void allowfragments(bool on = true) { fragments_ = on; }
  bool fragmentsallowed() const { return fragments_; }
  bool isfragment() const { return isfragment_; }
  const fragmentinfo& fragment() const { return fragment_; }

 private:
  enum class where { start, headers, text, base64body };
  struct level {
    std::string boundary;
    bool digest = false;  // multipart/digest: a part without a type is a message
  };
  // The level whose boundary this line is (its index), and whether it closes it; -1 for none.
  int boundaryof(std::string_view line, std::uint64_t length, bool& closing,
                 size_t depth = maxdepth) const;
  void startheaders(bool digestchild);
  void field(std::string_view line, std::uint64_t length);
  bool endheaders();

  where at_ = where::start;
  bool lastempty_ = true;
  bool lastfrom_ = false;     // the last line was a "From " line not after an empty line
  bool digestchild_ = false;  // the header block being read is of a part of a digest
  std::vector<level> levels_;
  // The fields of the header block being read that matter here, unfolded.
  std::string type_, disposition_, encoding_;
  std::string* current_ = nullptr;  // the field folded lines go on, if one that matters
  bool cut_ = false;                // a field was longer than fieldkeep
  std::string name_;
  bool nametruncated_ = false;
  // message/partial: whether it is told of, the header block's lines kept for a joined
  // message (and whether the field being read is one of them), the part last told of.
  bool fragments_ = false;
  std::string kept_;
  bool keeping_ = false;
  bool isfragment_ = false;
  fragmentinfo fragment_;
  bool startfragment(const fieldvalue& type);
  transfer decoded_ = transfer::none;
  bool bodyhere_ = false;
};

}  // namespace vorn::codec::mime
