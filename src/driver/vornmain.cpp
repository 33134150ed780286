#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "driver/runs.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

void openinput(platform::infile& in, const settings& s) {
  if (s.instdin() && platform::wasclosed(STDIN_FILENO)) {
    platform::report("standard input", EBADF);
    endrun(exitcode::input);
  }
  if (s.instdin()) return in.usestdin();
  if (!in.open(s.inname)) {
    platform::report(shownname(s.inname), errno);
    endrun(exitcode::input);
  }
}

}  // namespace

int vornmain(int argc, const char* const* argv) {
  platform::guardstandardfds();
  // A reader that closes standard output makes writes fail with EPIPE, reported and ended
  // with exit code 2, instead of killing the run halfway.
  ::signal(SIGPIPE, SIG_IGN);
  // Likewise a file size limit: the write fails with EFBIG and the run cleans up after it.
  ::signal(SIGXFSZ, SIG_IGN);
  exitcode code = exitcode::done;
  try {
    settings s = parse(argc, argv);
    // Data on standard output leaves it to the data alone, from the first message on.
    if (s.outstdout() || (s.outfilenamegiven && platform::samefile(STDOUT_FILENO, s.outname)))
      platform::sendmessagestoerror();
    platform::infile in;
    openinput(in, s);
    if (s.op == operation::encode) {
      encoderun(s, in);
    } else {
      if (s.op == operation::analyze) analyzerun(s, in);
      decoderun(s, in);
    }
  } catch (const runexit& e) {
    code = e.code;
  }
  // A message that could not reach standard output was reported; the run did not end well.
  if (code == exitcode::done && platform::writefailed()) code = exitcode::output;
  return static_cast<int>(code);
}

}  // namespace vorn::driver
