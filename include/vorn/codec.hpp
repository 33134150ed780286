// vorn's codec: the normal UU, quote UU and XX text forms of binary data, as a library.
//
// An encoded file is a begin line ("begin MODE NAME"), body lines and an end line ("end").
// A body line is a count character (how many bytes the line carries, 0 to 45), then four
// characters for every three bytes, then a newline; the body ends with the zero-count line.
// The functions here work on memory; none of them prints, touches a file or ends the process.
// Every failure comes back as a status. Reading is DOS text mode: every carriage return is
// removed wherever it stands, and the first Ctrl-Z ends the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn::codec {

// The three methods. `none` stands for "no method chosen": every mapping yields 0 for it.
enum class method : int { normaluu = 0, quoteuu = 1, xx = 2, none = -1 };

// The XX alphabet: the 6-bit value v is written as the character at position v.
inline constexpr char xxstring[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The character for a 6-bit value (0 to 63, or a line count 0 to 45). Normal UU writes
// (v AND 0x3F) + 0x20; quote UU the same except a back-quote for 0 (tested before the mask);
// XX the character xxstring[v]; none the character 0.
constexpr char translate(unsigned value, method m) {
  switch (m) {
    case method::normaluu: return static_cast<char>((value & 0x3Fu) + 0x20u);
    case method::quoteuu: return value == 0 ? '`' : static_cast<char>((value & 0x3Fu) + 0x20u);
    case method::xx: return xxstring[value & 0x3Fu];
    case method::none: break;
  }
  return 0;
}

// The 6-bit value of a character. Both UU methods: back-quote is 0, any other character c is
// (c - 0x20) AND 0x3F on 8 bits, so characters outside the alphabet get values too (a newline
// reads as 42). XX: the position in xxstring, 0 for any character outside it. none: 0.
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
    case method::none: break;
  }
  return 0;
}

// Bytes carried by a full body line, and that line's length with its count character and
// newline.
inline constexpr size_t linebytes = 45;
inline constexpr size_t fulllinelength = 62;

// --- Instruction sets ------------------------------------------------------------------------

// The instruction sets the full-line fast paths are built for. All give identical results;
// scalar runs everywhere, the others only on processors that have the instructions.
enum class isa : int { scalar = 0, ssse3 = 1, avx2 = 2 };

// The sets this processor supports, best first; scalar is always the last. Found once, on the
// first call.
std::span<const isa> supportedisas() noexcept;
// The best supported set: what every function below uses unless it is given another.
isa bestisa() noexcept;
// True when this processor supports the set. A function given a set it does not support
// works with scalar instead.
bool supports(isa set) noexcept;
// "scalar", "ssse3" or "avx2".
const char* isaname(isa set) noexcept;

// --- Results ---------------------------------------------------------------------------------

enum class status : int {
  done,          // the body ended with its zero-count line (and, for whole files, the end line)
  brokeoff,      // the input ended, or a read failed, before the zero-count line
  toosmall,      // analysis: the first body line tells no method
  nobegin,       // whole files: the input ended before a begin line
  noend,         // whole files: the line after the body is not the end line
  inputfailed,   // a read failed (the streams say why)
  outputfailed,  // a write failed (the streams say why)
};

// How a body ended, and where: the number of body lines read, the zero-count line included.
struct result {
  status code = status::done;
  std::uint64_t lines = 0;
};

// What an analysis found: the method told by the first body line (normaluu for both UU forms,
// or xx; none when the first line told nothing), how the body ended under that method, and
// where.
struct analysis {
  method found = method::none;
  status code = status::done;
  std::uint64_t lines = 0;
};

// --- Framing: begin and end lines ------------------------------------------------------------

// What a begin line carries: an octal mode and a name (the rest of the line after the mode and
// the blanks that follow it, trailing blanks removed).
struct beginline {
  unsigned mode = 0;
  std::string name;
  bool truncated = false;  // the line was longer than what a reader kept of it
};

// Reads `line` (its newline excluded) as a begin line: "begin" in any case, one space, blanks,
// octal digits, blanks, a name. Returns false, leaving `out` as it was, when it is not one.
bool parsebeginline(std::string_view line, beginline& out);

// The begin line for a file: "begin MODE NAME\n" with MODE in octal without leading zeros.
std::string formatbeginline(unsigned mode, std::string_view name);

// The end line as written.
inline constexpr std::string_view endline = "end\n";

// True when a line (its newline excluded; `newline` tells whether one ended it) is the end
// line: exactly "end" in any case, followed by a newline.
bool isendline(std::string_view line, bool newline);

// The name a decoded file may be created under when only the begin line names it: its last
// component (after the last "/" or "\", without a leading drive such as "C:"), so that it
// names a file in the current folder and never a folder. Empty when nothing usable is left
// ("", ".", "..", or a name holding a zero byte).
std::string localname(std::string_view name);

// --- Memory ----------------------------------------------------------------------------------

// The body for `bytes` under method m (not none): lines of 45 bytes, a shorter last data line
// whose positions past the count in its last group are zero, and the zero-count line.
std::string encodebody(std::string_view bytes, method m, isa set = bestisa());

// A whole encoded file: formatbeginline(mode, name), the body, the end line.
std::string encodefile(std::string_view bytes, unsigned mode, std::string_view name, method m,
                       isa set = bestisa());

// Decodes the body at the start of `text` under method m, appending the bytes to `bytes`, up
// to and including the zero-count line. Validates nothing: characters outside the alphabet
// decode by the table, and characters a line lacks for its count read as the value 0 (under
// normal UU the value of a space, which such lines lost). Returns done, or brokeoff when the
// text ends first; what was decoded up to then is in `bytes` either way.
result decodebody(std::string_view text, method m, std::string& bytes, isa set = bestisa());

// Decodes a whole encoded file: skips lines up to the first begin line (stored in `begin`),
// decodes the body under method m into `bytes`, and checks the end line. Returns nobegin,
// brokeoff, noend or done; `lines` counts the body lines.
result decodefile(std::string_view text, method m, std::string& bytes, beginline& begin,
                  isa set = bestisa());

// Finds the method of the body at the start of `text` from its lines (their count
// characters, lengths and alphabets; the first few dozen kilobytes at most): normaluu for
// either UU form (they decode alike), xx, or none when the body fits neither.
method detectbody(std::string_view text);

// Tells the method of the body at the start of `text` from its first line (a full UU line
// starts with "M", a full XX line with "h"), then reads on to that method's zero-count line.
// code is toosmall when the first line tells nothing, brokeoff when the text ends first.
analysis analyzebody(std::string_view text);

}  // namespace vorn::codec
