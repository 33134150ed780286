// yEnc: the body's lines both ways, and its keyword lines (=ybegin, =ypart, =yend) parsed and
// written. Every byte becomes its value + 42 mod 256; the few characters a line cannot carry
// are written as '=' and the character + 64 mod 256. Internal to the codec; the scan decides
// which lines are keyword lines and which are data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/kernels.hpp"
#include "vorn/codec.hpp"

namespace vorn::codec {

inline constexpr unsigned yencdefaultline = 128;
inline constexpr char yencescape = '=';

// ---- The body encoder ----------------------------------------------------------------------

// Always escaped: NUL, LF, CR and '='. Also escaped, so that nothing on the way strips or
// doubles them: TAB and space as the first or the last character of a line (the last byte of
// the body ends a line too), and '.' as the first (a news server doubles a leading dot, and a
// line of one dot ends an article). Nothing else is escaped.
//
// A line holds `line` characters, or one more when its last character is an escaped one (the
// escape then stands in the last column). Lines end with '\n'.
struct yencencoder {
  unsigned line = yencdefaultline;  // 1 or more
  unsigned column = 0;              // characters already on the current line
  int held = -1;  // the last byte of a slice, when its character depends on whether it ends
                  // the body (a TAB or space mid-line); written by the next call
};

// The most yencencode writes for n bytes in one call, whatever the state: every byte escaped,
// a held byte, and their line ends.
size_t yencencodebound(size_t n, unsigned line) noexcept;

// Encodes src[0..n) into dst, which holds at least yencencodebound(n, enc.line) characters,
// and returns how many it wrote. Slices may be of any size, empty ones too; with last, the
// slice ends the body: its last byte (or the held one) ends a line, and the last line gets its
// line end (an empty body writes nothing). The state is then ready for another body. The same
// characters on every instruction set.
size_t yencencode(yencencoder& enc, const unsigned char* src, size_t n, char* dst, bool last,
                  isa set = bestisa()) noexcept;

// ---- The data-line decoder -----------------------------------------------------------------

struct yencdecoded {
  static constexpr size_t nodamage = static_cast<size_t>(-1);
  size_t size = 0;           // bytes written to dst
  size_t damage = nodamage;  // where an '=' stands with no character after it, as an index
                             // into the line; decoding stopped there
};

// Decodes one data line, without its line end, into dst, which holds at least line.size()
// bytes: "=c" gives (c - 106) mod 256, any other character c gives (c - 42) mod 256; CR and LF
// are not data and are passed over; a line starting with ".." is read from its second dot (a
// news server's doubled dot). An '=' at the end of the line or before a CR or LF is damage:
// the bytes before it are written and its index is reported. The same bytes on every
// instruction set. The caller tells keyword lines ("=y...") from data lines.
yencdecoded yencdecodeline(std::string_view line, unsigned char* dst, isa set = bestisa()) noexcept;

// ---- Keyword lines -------------------------------------------------------------------------

// "=ybegin part=P total=T line=L size=N name=NAME". line, size and name are needed; part and
// total are there in a file in parts. Keywords come in any order, name last: it is the rest of
// the line, blanks inside kept, blanks before and after dropped.
struct ybeginline {
  std::uint32_t part = 0;   // 0: none given
  std::uint32_t total = 0;  // 0: none given
  std::uint32_t line = 0;
  std::uint64_t size = 0;
  std::string_view name;  // within the parsed line
};

// "=ypart begin=B end=E": the part's bytes in the whole file, from 1, both ends included.
struct ypartline {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// "=yend size=S part=P pcrc32=XXXXXXXX crc32=XXXXXXXX": size is needed (the part's size in a
// file in parts); the rest may be there, in any order.
struct yendline {
  std::uint64_t size = 0;
  std::uint32_t part = 0;               // 0: none given
  std::uint32_t total = 0;              // 0: none given
  std::optional<std::uint32_t> pcrc32;  // the part's
  std::optional<std::uint32_t> crc32;   // the whole file's
};

enum class yencparse {
  ok,
  other,      // not this keyword line ("=ybegin" must be followed by a blank, say)
  missing,    // a keyword the line needs is not there (a text about yEnc, not a header)
  malformed,  // a field without "=", a keyword twice, a value that is not a number or not hex
  range,      // a number out of its bounds: 0 where 1 or more is needed, part past total, begin
              // past end, or past the largest the form allows (2^62 - 1 for sizes and offsets,
              // 2^32 - 1 for part, total and line, 8 hex digits for a CRC)
};

// Parse a keyword line, with or without its line end (CR and LF at the end are passed over,
// and blanks between and after fields). Fields of other keywords are passed over, for what
// later forms may add. out is written only with ok.
yencparse parseybegin(std::string_view line, ybeginline& out) noexcept;
yencparse parseypart(std::string_view line, ypartline& out) noexcept;
yencparse parseyend(std::string_view line, yendline& out) noexcept;

// The keyword lines the encoder writes, each with its '\n': part and total only when given
// (part alone when total is 0), CRCs as 8 lower-case hex digits.
//   =ybegin line=128 size=N name=NAME
//   =ybegin part=P total=T line=128 size=N name=NAME
//   =ypart begin=B end=E
//   =yend size=S part=P pcrc32=xxxxxxxx crc32=xxxxxxxx
std::string formatybegin(const ybeginline& b);
std::string formatypart(const ypartline& p);
std::string formatyend(const yendline& e);

// The same calls with the kernels already chosen, for callers that make many.
size_t yencencode(yencencoder& enc, const unsigned char* src, size_t n, char* dst, bool last,
                  const kernels& k) noexcept;
yencdecoded yencdecodeline(std::string_view line, unsigned char* dst, const kernels& k) noexcept;

}  // namespace vorn::codec
