// The command line: option letters, the banner and help screens, and file naming.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/exitcodes.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

enum class operation : int { encode = 0, decode = 1, analyze = 2, list = 3 };

// What the command line says, as parsed: made once and never edited; what a run does with it
// is its runplan.
struct options {
  operation op = operation::encode;
  codec::method method = codec::method::none;
  std::string extension = ".UUE";
  bool fileprotect = false;
  // c (and m, and a listing): every file of the input, not only the first.
  bool decodeeveryfile = false;
  bool namesareinputs = false;  // m: every name is an input, and there is no outfile
  bool quiet = false;           // --quiet: no progress lines
  bool outfilenamegiven = false;
  // The folder a decode makes its new files in, and where their names are looked for; empty
  // for the current one. Never set by the command line: a program that links the driver sets it.
  std::string folder;
  // --name and --mode: the begin line's name and mode when encoding, instead of the input's.
  std::string carried;
  bool carriedgiven = false;
  unsigned mode = 0;
  bool modegiven = false;
  // --split: the most characters of one part of the encoded text; 0 for one whole file.
  std::uint64_t split = 0;
  // --threads: how many threads a large regular input is read on; 0 when not given.
  unsigned threads = 0;
  // With m, every input in the order given (inname is the first).
  std::vector<std::string> innames;
  // The names as typed, under which files are opened and which messages show; "-" is
  // standard input as the infile, standard output as the outfile. Encoding standard input
  // with no outfile writes to standard output.
  std::string inname;
  std::string outfile;  // the outfile given (outfilenamegiven); empty without one
  // The name an encode writes its text under: the outfile, or the input's name with the
  // extension ("-" for standard input).
  std::string encodename;

  bool instdin() const { return inname == "-"; }
  // The output is standard output whatever the input holds.
  bool outstdout() const {
    return outfilenamegiven ? outfile == "-" : op == operation::encode && encodename == "-";
  }
};

// Never taken from the command line.
inline constexpr std::string_view programname = "VORN";

// Print the banner or the help screen to standard output and end the run with exit code 5
// (the help screen asked for by --help ends with 0).
[[noreturn]] void obanner(std::string_view program);
[[noreturn]] void showhelp(std::string_view program, exitcode code = exitcode::usage);

// Converts only the letters a to z.
std::string uppercase(std::string_view text);

// A name as messages show it: control bytes (below 0x20, and 0x7F) as octal escapes such as
// \033, and so the C1 controls, in UTF-8 (\302\233) or as lone bytes 0x80 to 0x9F (\233), so a
// name cannot drive the terminal; so too the invisible format characters (U+200B to U+200F,
// U+202A to U+202E, U+2066 to U+2069, U+FEFF), so a name cannot pass for another; a backslash
// as two, so an escape is never ambiguous; every other byte as it is.
std::string shownname(std::string_view name);

// The name the begin line carries for an input: its last path component (lastcomponent) as typed (a
// line break in it as "_"), "-" for standard input. The sender's folders stay with the sender.
std::string carriedname(std::string_view inname);

// A name with each line break in it as "_": a line break cannot stand in the begin line, where
// it would end the line and start the body there.
std::string withoutlinebreaks(std::string_view name);

// The output name made from an input name: the extension replaces everything from the first
// "." of the file-name part (lastcomponent, its leading dots not counting), or is
// appended when there is none.
std::string derivename(std::string_view inname, std::string_view extension);

// The first of NAME.1, NAME.2, ... that is neither in `taken` nor on disk: where a later file
// goes when an earlier one of the run has its name. `folder`: where "on disk" looks (empty: the
// current folder).
std::string freename(const std::string& name, const std::set<std::string>& taken,
                     const std::string& folder = {});
// The numbers freename found taken are remembered for the thread's run; a new run in the same
// process (a program that links the driver) starts afresh.
void forgetfreenames();
// `name` in `folder` (empty: the current folder).
std::string infolder(const std::string& folder, const std::string& name);

// Parses argv (argc counting the program itself). Shows the banner, the help screen or the
// version, or a usage line on the error stream, and ends the run, when the call asks for one
// or is malformed.
options parse(int argc, const char* const* argv);

}  // namespace vorn::driver
