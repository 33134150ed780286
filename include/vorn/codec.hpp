// vorn's codec: the normal UU, quote UU, XX and base64 text forms of binary data, as a library.
//
// An encoded file of the UU form is a begin line ("begin MODE NAME"), body lines and an end
// line ("end"). A body line is a count character (how many bytes the line carries, 0 to 45),
// then four characters for every three bytes, then a newline; the body ends with the
// zero-count line. An encoded file of the base64 form is a begin line ("begin-base64 MODE
// NAME"), base64 lines (RFC 4648 alphabet, "=" padding) and the end line "====".
// The functions here work on memory; none of them prints, touches a file or ends the process.
// Every failure comes back as a status. Reading is DOS text mode: every carriage return is
// removed wherever it stands, and the first Ctrl-Z ends the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::codec {

// The methods. `none` stands for "no method chosen": every mapping yields 0 for it. The first
// three share the UU form of file; base64 and yEnc have forms of their own.
enum class method : int { normaluu = 0, quoteuu = 1, xx = 2, base64 = 3, yenc = 4, none = -1 };

// The XX alphabet: the 6-bit value v is written as the character at position v.
inline constexpr char xxstring[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The base64 alphabet of RFC 4648, written the same way; "=" pads the last group.
inline constexpr char base64string[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The character for a 6-bit value (0 to 63, or a line count 0 to 45). Normal UU writes
// (v AND 0x3F) + 0x20; quote UU the same except a back-quote for 0 (tested before the mask);
// XX the character xxstring[v]; base64 base64string[v]; none the character 0.
constexpr char translate(unsigned value, method m) {
  switch (m) {
    case method::normaluu: return static_cast<char>((value & 0x3Fu) + 0x20u);
    case method::quoteuu: return value == 0 ? '`' : static_cast<char>((value & 0x3Fu) + 0x20u);
    case method::xx: return xxstring[value & 0x3Fu];
    case method::base64: return base64string[value & 0x3Fu];
    case method::yenc:
    case method::none: break;
  }
  return 0;
}

// The 6-bit value of a character. Both UU methods: back-quote is 0, any other character c is
// (c - 0x20) AND 0x3F on 8 bits, so characters outside the alphabet get values too (a newline
// reads as 42). XX: the position in xxstring, 0 for any character outside it. base64: the
// position in base64string, 0 for any character outside it ("=" included). none: 0.
constexpr unsigned untranslate(char c, method m) {
  const auto u = static_cast<unsigned char>(c);
  switch (m) {
    case method::normaluu:
    case method::quoteuu: return u == 0x60 ? 0u : ((u - 0x20u) & 0x3Fu);
    case method::xx:
      if (u == '+') return 0;
      if (u == '-') return 1;
      if (u >= '0' && u <= '9') return u - '0' + 2u;
      if (u >= 'A' && u <= 'Z') return u - 'A' + 12u;
      if (u >= 'a' && u <= 'z') return u - 'a' + 38u;
      return 0;
    case method::base64:
      if (u >= 'A' && u <= 'Z') return u - 'A';
      if (u >= 'a' && u <= 'z') return u - 'a' + 26u;
      if (u >= '0' && u <= '9') return u - '0' + 52u;
      if (u == '+') return 62;
      if (u == '/') return 63;
      return 0;
    case method::yenc:
    case method::none: break;
  }
  return 0;
}

// Bytes carried by a full body line, and that line's length with its count character and
// newline.
inline constexpr size_t linebytes = 45;
inline constexpr size_t fulllinelength = 62;

// The same for a full base64 line: 57 bytes in 76 characters, then the newline.
inline constexpr size_t base64linebytes = 57;
inline constexpr size_t base64linelength = 77;

// The library's version, as its CMake package gives it ("3.0").
const char* libraryversion() noexcept;

// --- Instruction sets ------------------------------------------------------------------------

// The instruction sets the full-line fast paths are built for. All give identical results;
// scalar runs everywhere, the others only on processors that have the instructions.
enum class isa : int { scalar = 0, ssse3 = 1, avx2 = 2 };

// The sets this processor supports, best first; scalar is always the last. Found once, on the
// first call.
std::span<const isa> supportedisas() noexcept;
// The best supported set: what every function below uses unless it is given another. When the
// environment variable VORN_ISA names a supported set ("scalar", "ssse3" or "avx2"), that set
// instead, for the whole process; any other value is ignored. Read once, on the first call.
isa bestisa() noexcept;
// True when this processor supports the set. A function given a set it does not support
// works with scalar instead.
bool supports(isa set) noexcept;
// "scalar", "ssse3" or "avx2".
const char* isaname(isa set) noexcept;

// --- Results ---------------------------------------------------------------------------------

// How an entry (a begin line, its body and its end line) or a body came out. Each value means
// the same under both forms.
enum class status : int {
  done,       // the entry is whole: its body and its end line were read
  more,       // the entry is still open: give more text, or say the input has ended
  nobegin,    // the input ended before a begin line
  truncated,  // the input ended inside the body
  baddata,    // base64: a character outside the alphabet, data after the padding, or a last
              // group of a single character
  noendline,  // the body is whole, but the line after it is not the end line
  nomethod,   // no method was given and the body fits none
  toosmall,   // analysis: the first body line tells no method
  badsize,    // yEnc: the bytes decoded are not the size the header or the =yend line gives
  badcrc,     // yEnc: their CRC-32 is not the one the =yend line gives
};

// What badcharacter() gives for a base64 body that was damaged without a character outside
// the alphabet: a line of another length than the first before the last, or a last one
// longer (the begin-base64 form writes every line but the last at one length), or a last
// group of two or three characters without its padding.
inline constexpr int base64shortline = -2;
inline constexpr int base64unpadded = -3;

// The tolerances a body was read with, as bits of tolerances(): damage mail does to a body
// that its other lines bore out, read past rather than failed.
enum tolerance : unsigned {
  strippedlines = 1u,    // short UU lines whose trailing blanks were lost, read as zeros
  trailingletters = 2u,  // one character past the count on every line (a sequence letter)
  requotedlines = 4u,    // lines behind other quote marks than the entry's
  dotstuffedline = 8u,   // a line whose first dot mail doubled
  joinedline = 16u,      // a full line cut in two, read as one
  // A MIME part whose header block ended at a line that is no header field (the empty line
  // missing): its body starts at that line.
  headerblockended = 32u,
  // A part of a multipart that the input (or its message) ended before its boundary line, whole
  // because its base64 ended with its padding.
  unclosedpart = 64u,
};

// How a body ended, and where: the number of body lines read, the zero-count line (under base64
// the end line) included.
struct result {
  status code = status::done;
  std::uint64_t lines = 0;
};

// What an analysis found: the method told by the first body line (normaluu for both UU forms,
// or xx; none when the first line told nothing), or base64 for the base64 form; how the body
// ended under that method, and where.
struct analysis {
  method found = method::none;
  status code = status::done;
  std::uint64_t lines = 0;
};

// --- Framing: begin and end lines ------------------------------------------------------------

// The forms of encoded file: the UU form ("begin" ... "end", methods normaluu, quoteuu, xx)
// and the base64 form ("begin-base64" ... "===="). `either` asks a begin-line search for
// whichever comes first, a yEnc header ("=ybegin" ... "=yend") included; `yenc` for that form
// alone.
enum class form : int { uu = 1, base64 = 2, either = 3, yenc = 4 };

// The form a method writes: base64 for base64, yenc for yEnc, uu for the others.
constexpr form formof(method m) {
  return m == method::base64 ? form::base64 : m == method::yenc ? form::yenc : form::uu;
}

// What a begin line carries: its form, an octal mode and a name (the rest of the line after
// the mode and the blanks that follow it, trailing blanks removed).
struct beginline {
  unsigned mode = 0;
  std::string name;
  bool truncated = false;  // the line was longer than what a reader kept of it
  form which = form::uu;   // uu, base64 or yenc, never either
  // A yEnc header ("=ybegin line=L size=N name=NAME"), the name from its name field, has no
  // mode: the file gets the one a MIME part's does.
  // A MIME part, not a begin line: which is base64, the name (UTF-8) comes from the part's
  // Content-Disposition filename or Content-Type name, and the mode is 0666, of which a
  // program creating the file takes away its umask as for any new file.
  bool mime = false;
  // A fragment of a message sent in several (message/partial, RFC 2046), not a file: its
  // body is text, given as it stands (text mode) for the joined message. fragment is its
  // number (0 for every other entry), fragments the count it gives (0 when it does not say:
  // only the last must), fragmentid the message's id; fragmentheaders, for the first
  // fragment, the lines of its header block the joined message keeps (all but Content-*,
  // Subject, Message-ID, Encrypted and MIME-Version), each ending in a newline.
  std::uint64_t fragment = 0, fragments = 0;
  std::string fragmentid, fragmentheaders;
};

// Reads `line` (its newline excluded) as a begin line of the forms `accept` allows. UU form:
// "begin" in any case, one space, blanks, octal digits, blanks, a name. Base64 form:
// "begin-base64" in any case, one space, blanks, octal digits, at least one blank, a name.
// The name may be missing (empty): the digits then end the line or are followed by blanks
// alone. Returns false, leaving `out` as it was, when it is not one; out.which tells the form.
// The decoder takes such a line as an entry's begin only when the line after it can start a
// body of its form: a body line, the zero-count line, the end line, or an empty line followed
// by the end line. A quote prefix (">", "> ", "| ", repeated) may stand before it, and then
// stands before every line of the entry.
bool parsebeginline(std::string_view line, beginline& out, form accept = form::uu);

// The begin line for a file written by method m: "begin MODE NAME\n", or "begin-base64 MODE
// NAME\n" for base64, with MODE in octal without leading zeros.
std::string formatbeginline(unsigned mode, std::string_view name, method m = method::normaluu);

// The end line as the UU form writes it.
inline constexpr std::string_view endline = "end\n";
// The end line of the base64 form as written.
inline constexpr std::string_view base64endline = "====\n";

// The end line written after a body of method m (yEnc's carries the size and CRC-32, made by
// the encoder).
constexpr std::string_view endlinefor(method m) {
  return m == method::base64 ? base64endline : m == method::yenc ? std::string_view() : endline;
}

// True when a line (its newline excluded; `newline` tells whether one ended it) is the end
// line: exactly "end" in any case, followed by a newline.
bool isendline(std::string_view line, bool newline);

// True when a line (its newline excluded) is the base64 end line: "====" once its blanks and
// tabs are left out. A newline need not follow it: the end of the input ends it as well.
bool isbase64endline(std::string_view line);

// The last component of a path, after its last "/" or "\" (both separate folders, as names
// from DOS and from Unix meet here); the whole name when it has neither.
std::string_view lastcomponent(std::string_view name);

// The name a decoded file may be created under when only the begin line names it: its last
// component (lastcomponent, without a leading drive such as "C:"), so that it
// names a file in the current folder and never a folder. Empty when nothing usable is left
// ("", ".", "..", or a name holding a zero byte).
std::string localname(std::string_view name);

// --- Entries over memory ---------------------------------------------------------------------

// A slice of input that a streaming call reads from data[pos] on, moving pos past what it
// used; and a slice of output that it writes from data[pos] on, moving pos past what it
// wrote. The caller owns both buffers.
struct inbuffer {
  const char* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};
struct outbuffer {
  char* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

// A run of input lines between the parts of a split posting, skipped by the decoder: lines
// first to last, both counted.
struct gap {
  std::uint64_t first = 0, last = 0;
  // When the lines stand in the decoded text of a part sent in quoted-printable or base64:
  // where the first stands (see decoder::decodedplace); first is then the part's input line,
  // and last - first still the number of lines after the first.
  std::vector<std::uint64_t> decoded = {};
};

struct partline;

// Decodes entries from text that arrives in slices of any size, one byte at a time as well as
// all at once, with the same result either way: skips lines up to a begin line (of the form
// the method writes, or of either form when the method is none), reads the body (its method
// found from its lines when none was given, as detectbody does), then the end line.
// With method none or base64, a MIME part whose Content-Transfer-Encoding is base64 (in a
// single-part message, in nested multiparts, in message/rfc822 parts, in a mailbox of several
// messages) is an entry as well, unless it is a text/* part without a name: its begin is
// the end of its header block (begin().mime), its body base64 as under the base64 form but
// without an end line, ending at its boundary line (done), at the next message's "From "
// line or the end of the input (done for a single-part message, truncated inside a
// multipart). The boundary and header lines are never part of an entry; under a UU body
// (an x-uuencode part) they are followed too. Reading is
// DOS text mode throughout: every carriage return is removed, and the first Ctrl-Z ends the
// input. Memory stays bounded whatever the text: a partial line is kept in part (a begin line
// up to 64 KiB), and finding the method holds back at most 64 KiB of the body.
//
// Nothing here throws, prints or touches a file. An object decodes one input; after an entry
// has ended (whatever its status), next() goes on with the text that followed it.
class decoder {
 public:
  // The least room decode and finish need in the output to make progress.
  static constexpr size_t minroom = 256;

  // m: the method of every entry, or none to find each body's own. The begin lines looked
  // for are those of m's form, of either form for none. analyzeonly: read each entry as an
  // analysis does (see analyzebody; the end line is checked as well) and write nothing.
  // Throws std::bad_alloc when memory runs out, as decode and finish may; nothing else.
  explicit decoder(method m = method::none, isa set = bestisa(), bool analyzeonly = false);

  // The text starts inside an entry, at its body (of the form `which`): no begin-line search,
  // and under the UU form the entry ends with its zero-count line, without an end line. Call
  // before the first text.
  void bodyonly(form which);

  // message/partial parts of the mail are entries too (see beginline::fragment): each body
  // is given as its text, up to what would end a base64 part's. Call before the first text.
  void fragments();
  // The next line of the text starts another input (a mail file of its own): a fragment's
  // body ends before it.
  void newinput() noexcept;

  // The text is a part of a file after its first part: its body starts at once, as after a
  // begin line of form `which` that names no file (and that begin line's rule holds: when
  // its first line cannot start a body, the entry ends with nobegin, the lines looked at kept
  // for what reads next). Call before the first text.
  void partbody(form which);

  // The text given so far ends inside the header block of another message (the next piece of
  // a numbered posting cut it off): a fragment's body ends before that block.
  void headerfollows() noexcept;
  // The text is a later piece of a numbered posting (headers, words, then body lines without
  // a begin line): the first entry's search takes, besides begin lines and MIME parts, the
  // first line that is a whole body line of normal UU or XX for the start of a UU-form body
  // that names no file; headless() then tells so. Call before the first text.
  void postingbody();
  bool headless() const noexcept;
  // True while a line read now may start a header block of the input's own (another message):
  // false inside a multipart (a forwarded message's header there belongs to one of its parts),
  // in the header blocks a first fragment's text starts with (those of the message it is cut
  // from), and in a mail part's text with its transfer encoding undone (encoded text there).
  bool atmessagelevel() const noexcept;

  // Reads from `in` and writes the bytes decoded to `out`. Returns more when `in` is used up
  // or `out` has less than minroom left (the caller tells them apart by in.pos == in.size);
  // otherwise the entry has ended with that status, and in.pos stands just after the text it
  // used (its end line, or the line where it failed). Called again after the end, returns
  // the same status and uses nothing.
  status decode(inbuffer& in, outbuffer& out);
  // The input has ended. Returns the entry's status, or more when `out` ran short of room
  // (call again with more).
  status finish(outbuffer& out);
  // Decodes from in.pos on only the whole full body lines (45 bytes under the UU form, 57
  // under base64) that decode would take there through its fast path, straight from `in`; it
  // stops before the first other line, where `out` runs short, a few characters before
  // in.size, or where the entry ended, and decode reads on from there as if it had taken them
  // itself. Returns how many lines it used (0 outside a body). Every line so taken is a full
  // body line of the entry's method, which no part line, header field or line of words is.
  size_t decodefulllines(inbuffer& in, outbuffer& out);

  // The same over strings: appends to `bytes`. feed returns more while the entry is open;
  // used() tells how much of the last text fed was used (all of it, unless the entry ended
  // inside it).
  status feed(std::string_view text, std::string& bytes);
  status finish(std::string& bytes);
  size_t used() const noexcept { return used_; }

  // The text taken from the input but not used yet, in text mode: after an entry's end, the
  // start of what follows it (the next entry's text comes from here first, then from the
  // input after used()).
  std::string_view kept() const noexcept;

  // Goes on with the next entry of the same input: the text after the last entry's end is
  // its text, and what the object kept of it comes first. The method setting stays.
  void next() noexcept;

  // True while the text is read inside a mail part whose transfer encoding is being undone
  // (see decodedplace): what the text holds next is known in decoded form only.
  bool intransfer() const noexcept;
  // Reads on where `before` stopped, as its next() would but with this object's settings: its
  // held text first, then the rest of the parts it was reading with their transfer encoding
  // undone, the mail around them and the lines counted so far going on. Call before the
  // first text; `before` is left with nothing to read.
  void goeson(decoder& before);

  // True once the entry's body is being read: its begin line found and its method known (an
  // entry that ends before, with nobegin or nomethod, never writes a byte).
  bool inbody() const noexcept;
  // True once a Ctrl-Z has ended the input (text mode): nothing after it is read.
  bool atctrlz() const noexcept;
  // The begin line of the entry (valid once the body was reached).
  const beginline& begin() const noexcept;
  // The method the body is read with: the one given, or the one found (none before it is).
  method found() const noexcept;
  // The input line where the entry ended or failed (1 for the first line), counted over the
  // whole input. For a line of the decoded text of a part sent in quoted-printable or base64
  // (see decodedplace), the line where that part's header block ends.
  std::uint64_t line() const noexcept;
  // Where line() stands when it is a line of such a decoded text: for each part inside that
  // part's decoded text (a message sent encoded holding one), the line of the text around it
  // where its header block ends, then the line itself in the innermost decoded text. Empty
  // for a line of the input itself. Throws std::bad_alloc only.
  std::vector<std::uint64_t> decodedplace() const;
  // The body lines read, the zero-count line (the base64 end line) included.
  std::uint64_t bodylines() const noexcept;
  // After baddata: the character outside the alphabet, on line(); -1 when none was (data
  // after the padding), or one of the base64 damages below.
  int badcharacter() const noexcept;
  // The gaps skipped since the last call: input lines between the parts of a file posted in
  // several, where the body went on after them.
  std::vector<gap> takegaps();
  // The tolerances the entry's body was read with (bits of tolerance).
  unsigned tolerances() const noexcept;
  // yEnc, once the body is reached: true when the entry is a part of a file in parts, whose
  // place its header and =ypart line give as a part line does (from = begin - 1, to = end,
  // total = the file's size). Throws std::bad_alloc only.
  bool yencpart(partline& p) const;
  // yEnc: the CRC-32 of the bytes decoded so far; the whole file's as its =yend line gives it.
  std::uint32_t crc32() const noexcept;
  std::optional<std::uint32_t> filecrc32() const noexcept;

  // For a caller that decodes a run of an entry's full body lines itself (on several cores, with
  // the full-line kernels) instead of giving them as text. mayskiplines: true when the text
  // given so far ends at a line's start inside the body, its last line a full one, and the
  // decoder would read more full lines of the body's method there only by counting them;
  // `blanks` then says whether they may end in a blank or a back-quote (under normal UU such
  // a line tells against a line read before as stripped). Changes nothing.
  bool mayskiplines(bool& blanks) const noexcept;
  // After mayskiplines: the next `lines` lines of the input are such full lines, left out of
  // the text (`blank`: one of them ends in a blank or a back-quote). They are counted as read,
  // and the text after them goes on the body.
  void skiplines(std::uint64_t lines, bool blank) noexcept;

  decoder(const decoder&) = delete;
  decoder& operator=(const decoder&) = delete;
  decoder(decoder&&) noexcept;
  decoder& operator=(decoder&&) noexcept;
  ~decoder();

  struct state;

 private:
  // True while text taken from earlier input waits to be read.
  bool holding() const noexcept;

  std::unique_ptr<state> s_;
  size_t used_ = 0;
};

// --- Files in parts --------------------------------------------------------------------------

// What a part line says. A file encoded in parts of a bounded size (for mail that limits a
// message's size) has each part headed by a line such as
//   ~vorn part 2 of 5, bytes 4005 to 8010 of 20000, uu: photo.jpg
// (the part decodes to the bytes from offset 4005 up to 8010 of the file's 20000). It is never
// a body, begin or end line under any method.
struct partline {
  std::uint64_t index = 1, count = 1;         // part `index` of `count`, from 1
  std::uint64_t from = 0, to = 0, total = 0;  // decoded bytes [from, to) of `total`
  method m = method::normaluu;                // the body's method
  std::string name;                           // the file's name, as its begin line has it
  // A piece of a numbered posting ("Subject: photo.jpg (2/5)", or a gap line "part 2 of 5"):
  // index and count as the header gives them, name the subject with the number taken out
  // (empty for a gap line), method normaluu for the UU form; its bytes' place is known only
  // from the pieces before it, so from, to and total are 0.
  bool posting = false;
};

// --- The scan of an input ----------------------------------------------------------------------

// What a scan reads, and how.
struct scanoptions {
  method m = method::none;  // every entry's method, or none to find each body's own
  isa set = bestisa();
  bool analyzeonly = false;  // read entries as an analysis does, writing nothing (see decoder)
  bool parts = true;         // part lines end the text before them; false: they are text
  // The entries that stand in a part's text after its body are read as any (true), or read
  // past without a word (false: a run that wants one file only).
  bool tailentries = true;
  // message/partial parts are entries of their own (see decoder::fragments).
  bool fragments = false;
};

// Reads one input, in slices of any size with the same result, as a stream of events: the
// entries of its text (as a decoder finds them), and, where part lines stand, each part's
// body and what follows it up to the next part line. The bytes of an entry are written to
// the caller's `out` between its begun and ended events; the scan gives the decoder no room
// before begun, so a caller can open the output first. A caller that wants one file only
// just stops asking. Throws nothing but std::bad_alloc.
class scan {
 public:
  enum class event {
    more,   // give more text (in.pos == in.size) or more room
    begun,  // an entry's body begins: begin(), found(); inpart() when it is a part's body
    gap,    // lines skipped between the parts of a posting inside a body: lastgap()
    part,   // a part line: part(), partlineno(), or partdamaged(); its body follows. A yEnc
            // part's header is one too: its entry (inpart()) is the body
    ended,  // the entry ended: code(), line(), badcharacter(), reached()
    end,    // the input is over; nothing follows
  };

  explicit scan(const scanoptions& options = {});
  scan(scan&&) noexcept;
  scan& operator=(scan&&) noexcept;
  ~scan();

  // Reads from `in` and writes bytes to `out`; `ended`: no text comes after `in`. Returns the
  // next event. After end, returns end.
  event next(inbuffer& in, outbuffer& out, bool ended);

  // The next text given starts another input: a fragment's body ends before it.
  void newinput() noexcept;

  // After a part event, or within that part's body: its text is read as the text after a
  // body is (the body, or what is left of it, is not read as one).
  void skippart();

  // The entry: valid from its begun event up to the next entry's.
  const beginline& begin() const noexcept;
  method found() const noexcept;
  bool inpart() const noexcept;  // the entry is the body of the part last reported
  // The input line where the entry's begin line stands (for a MIME part, where its header
  // block ends), counted over the whole input.
  std::uint64_t beginlineno() const noexcept;
  // After ended: how the entry ended, and the input line where (1 for the first line,
  // counted over the whole input); whether its body was reached (an entry that ended with
  // nobegin or nomethod never was); the bad character after baddata, else -1.
  status code() const noexcept;
  std::uint64_t line() const noexcept;
  // After ended: where line() stands when it is a line of a part's decoded text (see
  // decoder::decodedplace); empty for a line of the input itself.
  const std::vector<std::uint64_t>& decodedplace() const noexcept;
  bool reached() const noexcept;
  int badcharacter() const noexcept;
  // After gap: the input lines skipped.
  gap lastgap() const noexcept;
  // After ended: the tolerances the entry's body was read with (bits of tolerance).
  unsigned tolerances() const noexcept;
  // After part: the part line's fields (when not damaged) and its input line.
  const partline& part() const noexcept;
  bool partdamaged() const noexcept;
  std::uint64_t partlineno() const noexcept;
  // After a yEnc part's ended: the CRC-32 of its bytes, and the whole file's as its =yend line
  // gives it.
  std::uint32_t partcrc32() const noexcept;
  std::optional<std::uint32_t> filecrc32() const noexcept;

  // As the decoder's (see there), for the entry being read: only in the text before any part
  // line, and only while its begun event was told and its ended event was not.
  bool mayskiplines(bool& blanks) const noexcept;
  void skiplines(std::uint64_t lines, bool blank) noexcept;

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// Encodes one entry from bytes that arrive in slices of any size, with the same text as one
// call over all of them: the begin line, the body lines (see encodebody) and the end line.
class encoder {
 public:
  // The least room encode and finish need in the output to make progress.
  static constexpr size_t minroom = 256;

  // m: normaluu, quoteuu, xx, base64 or yenc (none encodes nothing and writes nothing). Throws
  // std::bad_alloc when memory runs out; the calls below throw nothing else. yEnc writes
  // "=ybegin line=128 size=SIZE name=NAME" (no mode), its body, and "=yend size=N crc32=X"
  // for the bytes given: `size` is what they are to come to.
  encoder(method m, unsigned mode, std::string_view name, isa set = bestisa(),
          std::uint64_t size = 0);

  // Reads bytes from `in`, writing text to `out` (the begin line first); uses all of `in`
  // unless `out` has less than minroom left.
  void encode(inbuffer& in, outbuffer& out) noexcept;
  // The bytes have ended: writes the last data line, the zero-count line and the end line.
  // Returns false when `out` ran short of room (call again with more).
  bool finish(outbuffer& out);

  // The same over strings: appends to `text`.
  void feed(std::string_view bytes, std::string& text);
  void finish(std::string& text);

  // The exact length of the text for an entry of `bytes` bytes, begin and end lines included;
  // 0 for yEnc, whose length depends on the bytes.
  static std::uint64_t encodedsize(method m, std::uint64_t bytes, size_t beginlinelength) noexcept;

  encoder(const encoder&) = delete;
  encoder& operator=(const encoder&) = delete;
  encoder(encoder&&) noexcept;
  encoder& operator=(encoder&&) noexcept;
  ~encoder();

 private:
  struct state;
  state& held() noexcept;
  const state& held() const noexcept;
  // The state is held in place, not on the heap: a short entry costs no allocation of its own.
  static constexpr size_t statesize = 256;
  alignas(std::max_align_t) unsigned char state_[statesize];
};

// --- One-shot calls over memory --------------------------------------------------------------

// The body for `bytes` under method m (not none): lines of 45 bytes, a shorter last data line
// whose positions past the count in its last group are zero, and the zero-count line. Under
// base64: lines of 76 characters (57 bytes), a shorter last line whose last group is padded
// with "=", each ending in a newline (what coreutils `base64` prints); nothing for no bytes.
// The end line is not part of the body.
std::string encodebody(std::string_view bytes, method m, isa set = bestisa());

// A whole encoded file: formatbeginline(mode, name, m), the body, endlinefor(m).
std::string encodefile(std::string_view bytes, unsigned mode, std::string_view name, method m,
                       isa set = bestisa());

// Decodes the body at the start of `text` under method m, appending the bytes to `bytes`, up
// to and including the zero-count line. Validates nothing: characters outside the alphabet
// decode by the table, and characters a line lacks for its count read as the value 0 (under
// normal UU the value of a space, which such lines lost). Returns done, or truncated when the
// text ends first; what was decoded up to then is in `bytes` either way.
//
// Under base64 the body runs up to and including the end line "====" (see isbase64endline)
// and is validated. Lines may have any length, and groups of four characters run on across
// lines; blanks and tabs are left out wherever they stand. "=" may only pad the last group:
// one after three characters, two after two. Returns done after the end line; baddata at a
// character outside the alphabet, at anything but the end line after the padding, at a last
// group without its padding, or at a line of another length than the first before the last;
// truncated when the text ends before the end line. Every byte all of whose 8 bits were read
// is in `bytes`, whichever way the body ended.
result decodebody(std::string_view text, method m, std::string& bytes, isa set = bestisa());

// Decodes the first entry of `text`: skips lines up to the first begin line of method m's
// form (stored in `begin`), decodes the body under method m into `bytes`, and checks the end
// line. Returns nobegin, truncated, baddata, noendline or done; `lines` counts the body lines.
// With method none, as the decoder: either form, the method found from the body (nomethod).
result decodefile(std::string_view text, method m, std::string& bytes, beginline& begin,
                  isa set = bestisa());

// Finds the method of the body at the start of `text` from its lines (their count
// characters, lengths and alphabets), reading on as long as they fit both methods, 4 MiB at
// most: normaluu for either UU form (they decode alike), xx, or none when the body fits
// neither, or both that far.
method detectbody(std::string_view text);

// Tells the method of the body at the start of `text` from its first line (a full UU line
// starts with "M", a full XX line with "h"), then reads on to that method's zero-count line.
// code is toosmall when the first line tells nothing, truncated when the text ends first. For
// the base64 form (`which` from the begin line) the method is base64, and the lines are read
// up to and including the end line, without looking at the data: done after it, truncated
// when the text ends first.
analysis analyzebody(std::string_view text, form which = form::uu);

// Analyses the first entry of `text` as analyzebody does its body, after the begin-line search
// (either form); for the UU form the line after the body must be the end line (noendline
// otherwise). nobegin when there is no begin line.
analysis analyzefile(std::string_view text, beginline& begin);

}  // namespace vorn::codec
