#include "platform/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/files.hpp"

namespace vorn::platform {
namespace {

bool anywritefailed = false;
bool divertmessages = false;
bool consolefailurereported = false;
void (*beforemessage)() = nullptr;
thread_local std::string* captured = nullptr;

void makeway() {
  if (beforemessage != nullptr) beforemessage();
}

// Writes all of text to fd, retrying short writes; false with errno set on failure.
bool writeall(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // a write that takes nothing would take nothing forever
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void report(std::string_view subject, int err) {
  std::string line(subject);
  line += ": ";
  line += std::strerror(err);
  line += '\n';
  if (captured != nullptr) {
    captured->append(line);
    return;
  }
  makeway();
  // Nothing sensible is left to do when the error stream itself fails.
  (void)writeall(STDERR_FILENO, line);
}

void sendmessagestoerror() {
  divertmessages = true;
}

void capturemessages(std::string* to) {
  captured = to;
}

bool capturingmessages() {
  return captured != nullptr;
}

void say(std::string_view text) {
  if (divertmessages || captured != nullptr) return complain(text);
  makeway();
  if (!writeall(STDOUT_FILENO, text)) {
    int err = errno;
    // Standard output closed before anything was opened: it is /dev/null from now on.
    if (err == EBADF && wasclosed(STDOUT_FILENO)) return;
    anywritefailed = true;
    // A reader that has gone (| head) wants no more: said by the way the run ends, not by a
    // message.
    if (err == EPIPE) {
      notebrokenpipe();
      return;
    }
    if (!consolefailurereported) {
      consolefailurereported = true;
      report("standard output", err);
    }
  }
}

void complain(std::string_view text) {
  if (captured != nullptr) {
    captured->append(text);
    return;
  }
  makeway();
  (void)writeall(STDERR_FILENO, text);
}

void setbeforemessage(void (*fn)()) {
  beforemessage = fn;
}

namespace {
bool pipegone = false;
}  // namespace

void notebrokenpipe() {
  pipegone = true;
}

bool brokenpipe() {
  return pipegone;
}

void endbybrokenpipe() {
  // A parent that ignores SIGPIPE asked for the failed write instead: exit code 2 then.
  struct sigaction now {};
  if (::sigaction(SIGPIPE, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  (void)::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  (void)::raise(SIGPIPE);
}

bool writefailed() {
  return anywritefailed;
}

namespace {

bool closedatstart[3];
bool guarding = false;  // guardstandardfds was called
bool settled = false;   // closedatstart is known and every closed one filled

// Finds which standard descriptors are closed and opens /dev/null on each. `taken`: one that
// open just gave the program (so it was closed), moved above them; returns where it went.
int settle(int taken) {
  settled = true;
  for (int fd = 0; fd <= 2; ++fd)
    closedatstart[fd] = fd == taken || (::fcntl(fd, F_GETFD) < 0 && errno == EBADF);
  int moved = taken;
  if (taken >= 0) {
    moved = ::fcntl(taken, F_DUPFD_CLOEXEC, 3);
    ::close(taken);
  }
  for (int fd = 0; fd <= 2; ++fd) {
    if (!closedatstart[fd]) continue;
    int nul = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (nul >= 0 && nul != fd) {
      ::dup2(nul, fd);
      ::close(nul);
    }
  }
  return moved;
}

}  // namespace

bool wasclosed(int fd) {
  if (guarding && !settled) (void)settle(-1);
  return fd >= 0 && fd <= 2 && closedatstart[fd];
}

// Nothing is asked at the start: open gives the lowest free descriptor, so the first one the
// program opens tells whether all three are open, and only when one is not does it cost more.
void guardstandardfds() {
  guarding = true;
}

int keepclearofstandard(int fd) {
  if (!guarding || settled || fd < 0) return fd;
  if (fd > 2) {
    settled = true;  // below it, all three are open
    return fd;
  }
  return settle(fd);
}

void holdwritesignals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGPIPE);
  sigaddset(&held, SIGXFSZ);
  (void)::sigprocmask(SIG_BLOCK, &held, nullptr);
}

namespace {

// One-key mode and the state to put back, shared with the signal handlers below.
struct termios savedterm, onekeyterm;
volatile sig_atomic_t inonekey = 0;

// The signals that end the process by default and can be caught, the real-time ones
// included. They may arrive while the key is awaited, so each puts the terminal back before
// the process goes. Taken once, before any handler is installed.
std::span<const int> deadly;
constexpr int jobcontrol[] = {SIGTSTP, SIGCONT};
constexpr size_t mostwatched = 128;
size_t watchedcount = 0;
// What each watched signal did before, restored afterwards (and by a dying handler).
struct sigaction previous[mostwatched];
bool installed[mostwatched];

int watched(size_t i) {
  return i < deadly.size() ? deadly[i] : jobcontrol[i - deadly.size()];
}

sigset_t watchedset() {
  sigset_t set;
  sigemptyset(&set);
  for (size_t i = 0; i < watchedcount; ++i) sigaddset(&set, watched(i));
  return set;
}

// Async-signal-safe: only tcsetattr, sigaction, sigprocmask, raise and their kin below.
void putback() {
  if (inonekey) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
}

// A stopped job that is continued in the background leaves the terminal to the foreground.
void takeback() {
  if (inonekey && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp())
    ::tcsetattr(STDIN_FILENO, TCSANOW, &onekeyterm);
}

void ondeadly(int sig) {
  const int saved = errno;
  putback();
  // The previous action (the default, as a rule) ends the process once this handler returns
  // and the signal is no longer blocked, so the exit status is the signal's.
  for (size_t i = 0; i < deadly.size(); ++i)
    if (deadly[i] == sig) ::sigaction(sig, &previous[i], nullptr);
  ::raise(sig);
  errno = saved;
}

void onstop(int) {
  const int saved = errno;
  putback();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &stop, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // Stops here; in an orphaned process group the stop is discarded and this returns at once.
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  takeback();
  errno = saved;
}

void oncontinue(int) {
  const int saved = errno;
  takeback();
  errno = saved;
}

// Sets the terminal, retrying an interrupted call; true when every setting took.
bool setterminal(const struct termios& want) {
  int r;
  do r = ::tcsetattr(STDIN_FILENO, TCSANOW, &want);
  while (r != 0 && errno == EINTR);
  // tcsetattr succeeds when any one change took: read back what the terminal now has.
  struct termios now {};
  if (r != 0 || ::tcgetattr(STDIN_FILENO, &now) != 0) return false;
  constexpr tcflag_t keymodes = ICANON | ISIG | ECHO;
  if ((now.c_lflag & keymodes) == (want.c_lflag & keymodes) && now.c_cc[VMIN] == want.c_cc[VMIN] &&
      now.c_cc[VTIME] == want.c_cc[VTIME])
    return true;
  errno = EINVAL;
  return false;
}

// Handlers go in and out with every watched signal blocked, so none can see half of it. A
// signal that was ignored stays ignored (a run under nohup keeps ignoring hangups).
void installhandlers() {
  deadly = terminatingsignals();
  watchedcount = std::min(deadly.size() + std::size(jobcontrol), mostwatched);
  if (watchedcount < deadly.size() + std::size(jobcontrol))
    deadly = deadly.first(watchedcount - std::size(jobcontrol));
  struct sigaction handler {};
  handler.sa_mask = watchedset();
  // The handlers may change the terminal from the background; SIGTTOU must not stop them.
  sigaddset(&handler.sa_mask, SIGTTOU);
  for (size_t i = 0; i < watchedcount; ++i) {
    const int sig = watched(i);
    handler.sa_handler = sig == SIGTSTP ? onstop : sig == SIGCONT ? oncontinue : ondeadly;
    installed[i] = ::sigaction(sig, nullptr, &previous[i]) == 0 &&
                   previous[i].sa_handler != SIG_IGN && ::sigaction(sig, &handler, nullptr) == 0;
  }
}

void removehandlers() {
  for (size_t i = 0; i < watchedcount; ++i)
    if (installed[i]) ::sigaction(watched(i), &previous[i], nullptr);
}

int readbyte() {
  unsigned char c = 0;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

int askkey(std::string_view question) {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedterm) != 0) {
    say(question);
    return readbyte();
  }

  // One key at once, echoed by the terminal itself; ISIG off makes Ctrl-C a character.
  onekeyterm = savedterm;
  onekeyterm.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG));
  onekeyterm.c_lflag |= ECHO;
  onekeyterm.c_cc[VMIN] = 1;
  onekeyterm.c_cc[VTIME] = 0;

  const sigset_t block = watchedset();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &block, &before);
  installhandlers();
  inonekey = 1;
  if (!setterminal(onekeyterm)) {
    // The terminal refused: put back whatever part took, and the key comes with Enter.
    (void)setterminal(savedterm);
    inonekey = 0;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);

  // A key pressed before the question was asked must not answer it.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  say(question);
  const int key = readbyte();

  ::sigprocmask(SIG_BLOCK, &block, nullptr);
  if (inonekey && !setterminal(savedterm)) report("terminal settings", errno);
  inonekey = 0;
  removehandlers();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return key;
}

}  // namespace vorn::platform
