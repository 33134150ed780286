#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "driver/failures.hpp"
#include "driver/outfileguard.hpp"
#include "driver/runs.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

void openinput(platform::infile& in, const std::string& name) {
  if (name == "-" && platform::wasclosed(STDIN_FILENO)) {
    platform::report("standard input", EBADF);
    endrun(exitcode::input);
  }
  if (name == "-") return in.usestdin();
  if (!in.open(name)) {
    platform::report(shownname(name), errno);
    endrun(exitcode::input);
  }
}

}  // namespace

// Standard output that is one of the inputs would be written while it is read.
void refusestdoutasinput(const options& s) {
  if (!platform::standardoutput().regular) return;
  const std::vector<std::string> names =
      s.namesareinputs ? s.innames : std::vector<std::string>{s.inname};
  for (const auto& n : names) {
    const bool same = n == "-" ? platform::sameopenfile(STDOUT_FILENO, STDIN_FILENO)
                               : platform::standardoutput().same(platform::statusof(n));
    if (!same) continue;
    tell("standard output: is the input file " + shownname(n) + " itself; it is left untouched\n");
    endrun(exitcode::output);
  }
}

// Encodes every input with m, each to its own name, going on after one that fails.
void encodeeach(const options& s, runoutcome& outcome) {
  std::set<std::string> made;
  for (const auto& name : s.innames) {
    std::string outname = name == "-" ? "-" : derivename(name, s.extension);
    // Two inputs may derive one name (photo.jpg, photo.png): the later takes NAME.1, ...
    if (outname != "-" && made.count(outname) != 0) {
      const std::string other = freename(outname, made);
      tell(shownname(outname) +
           ": an earlier input of this run was written there; this one is "
           "written as " +
           shownname(other) + "\n");
      outname = other;
    }
    // Nor may an input that is still to be read be written over.
    bool aninput = false;
    for (const auto& n : s.innames)
      aninput = aninput || (n != "-" && platform::samepath(n, outname));
    if (aninput) {
      tell(shownname(outname) + ": is an input of this run; it is left untouched\n");
      outcome.fail(exitcode::output);
      continue;
    }
    made.insert(outname);
    try {
      platform::infile in;
      openinput(in, name);
      encoderun(planfor(s, name, s.innames, outname, s.method), in);
    } catch (const runexit& e) {
      outcome.fail(e.code);
    }
  }
}

int vornmain(int argc, const char* const* argv) {
  platform::guardstandardfds();
  // A reader that closes standard output makes writes fail with EPIPE instead of killing the
  // run halfway (files being made are finished or cleaned up), and the run then ends by
  // SIGPIPE as filters do; likewise a file size limit: the
  // write fails with EFBIG and the run cleans up after it. Held back, the signals are never
  // delivered (the process runs nothing else), and one call holds both.
  platform::holdwritesignals();
  platform::umaskreadbysetting();
  exitcode code = exitcode::done;
  try {
    const options s = parse(argc, argv);
    // Data on standard output leaves it to the data alone, from the first message on; with
    // several files, whose names may send one there, every message goes to the error stream.
    // An outfile that is standard output is found when it is opened, before any message of
    // the run; only the analysis speaks first.
    if (s.outstdout() || s.decodeeveryfile || s.namesareinputs || s.op == operation::list ||
        (s.op == operation::analyze && s.outfilenamegiven &&
         platform::standardoutput().same(platform::statusof(s.outfile))))
      platform::sendmessagestoerror();
    refusestdoutasinput(s);
    refuseinputasoutfile(s);
    runoutcome outcome(s.decodeeveryfile || s.namesareinputs);
    if (s.op == operation::encode && s.namesareinputs) {
      encodeeach(s, outcome);
    } else {
      platform::infile in;
      // The inputs the run reads: with m, from the first that opens on.
      std::vector<std::string> inputs;
      if (s.namesareinputs && (s.op == operation::decode || s.op == operation::list)) {
        // An input that cannot be opened is reported, and the run goes on with the others.
        for (size_t i = 0; i < s.innames.size(); ++i) {
          try {
            openinput(in, s.innames[i]);
          } catch (const runexit& e) {
            outcome.fail(e.code);
            continue;
          }
          inputs.assign(s.innames.begin() + static_cast<std::ptrdiff_t>(i), s.innames.end());
          break;
        }
        if (inputs.empty()) endrun(outcome.final());
      } else {
        openinput(in, s.inname);
        inputs = {s.inname};
      }
      // The process ends after this run: closing a file it only read would tell nothing.
      in.leaveopen();
      const std::string first = inputs.front();
      if (s.op == operation::encode) {
        encoderun(planfor(s, first, s.innames, s.encodename, s.method), in);
      } else if (s.op == operation::list) {
        listrun(planfor(s, first, inputs, s.outfile, s.method), in, outcome);
      } else {
        const codec::method m = s.op == operation::analyze ? analyzerun(s, in) : s.method;
        decoderun(planfor(s, first, inputs, s.outfile, m), in, outcome);
      }
    }
    code = outcome.final();
  } catch (const runexit& e) {
    code = e.code;
  } catch (const std::bad_alloc&) {
    // Out of memory (a limit on the address space, say): the run's files were unwound as any
    // failure's are, and it ends as a failed output does, with a word, not by abort.
    platform::report("vorn", ENOMEM);
    code = exitcode::output;
  }
  // A message that could not reach standard output was reported; the run did not end well.
  if (code == exitcode::done && platform::writefailed()) code = exitcode::output;
  // Standard output's reader went away (| head): the process ends by SIGPIPE, as cat and
  // other filters do, which shells do not report; a failure of its own is still its code.
  if (platform::brokenpipe() && (code == exitcode::done || code == exitcode::output))
    platform::endbybrokenpipe();
  return static_cast<int>(code);
}

}  // namespace vorn::driver
