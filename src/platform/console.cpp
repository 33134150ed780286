#include "platform/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vorn::platform {
namespace {

bool anywritefailed = false;
bool divertmessages = false;
bool consolefailurereported = false;

// Writes all of text to fd, retrying short writes; false with errno set on failure.
bool writeall(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  // Nothing sensible is left to do when the error stream itself fails.
  (void)writeall(STDERR_FILENO, line);
}

void sendmessagestoerror() {
  divertmessages = true;
}

bool messagestoerror() {
  return divertmessages;
}

void say(std::string_view text) {
  if (divertmessages) return complain(text);
  if (!writeall(STDOUT_FILENO, text)) {
    int err = errno;
    anywritefailed = true;
    if (!consolefailurereported) {
      consolefailurereported = true;
      report("standard output", err);
    }
  }
}

void complain(std::string_view text) {
  (void)writeall(STDERR_FILENO, text);
}

bool writefailed() {
  return anywritefailed;
}

namespace {
bool closedatstart[3];
}  // namespace

bool wasclosed(int fd) {
  return fd >= 0 && fd <= 2 && closedatstart[fd];
}

void guardstandardfds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closedatstart[fd] = true;
    int nul = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (nul >= 0 && nul != fd) {
      ::dup2(nul, fd);
      ::close(nul);
    }
  }
}

namespace {

// The terminal state to put back if a terminating signal arrives while the key is awaited.
struct termios savedterm;
volatile sig_atomic_t termsaved = 0;

void restoreanddie(int sig) {
  if (termsaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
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

  const int deadly[] = {SIGHUP, SIGTERM, SIGQUIT, SIGINT};
  struct sigaction onsignal {};
  onsignal.sa_handler = restoreanddie;
  sigemptyset(&onsignal.sa_mask);
  struct sigaction previous[4];
  termsaved = 1;
  for (int i = 0; i < 4; ++i) ::sigaction(deadly[i], &onsignal, &previous[i]);

  // One key at once, echoed by the terminal itself; ISIG off makes Ctrl-C a character.
  struct termios raw = savedterm;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG));
  raw.c_lflag |= ECHO;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  say(question);
  int key = readbyte();

  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedterm);
  termsaved = 0;
  for (int i = 0; i < 4; ++i) ::sigaction(deadly[i], &previous[i], nullptr);
  return key;
}

}  // namespace vorn::platform
