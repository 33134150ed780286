// Runs the built vorn binary on a pseudo-terminal and watches what it shows and does.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e.hpp"

namespace vorn::testing {

// A pseudo-terminal whose slave side stays open here, so its settings can be compared before
// and after. vorn runs as the foreground job of a session on it, under a small relay process
// that leads the session and passes on every change of vorn's state (stopped, continued,
// ended): with a parent in its own session, vorn's process group is not orphaned, so job
// control stops it as a shell's job would be stopped.
class terminal {
 public:
  terminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
    ::tcgetattr(slave_, &before_);
  }
  ~terminal() {
    ::close(master_);
    ::close(slave_);
    // A test that failed may leave vorn waiting; the relay ends with it.
    if (pid_ > 0 && !ended_) ::kill(pid_, SIGKILL);
    if (states_ >= 0) ::close(states_);
    if (relay_ > 0) ::waitpid(relay_, nullptr, 0);
  }

  // Starts vorn with the terminal as its standard input, output and error; inchild runs in
  // vorn's process just before exec (to send a stream elsewhere).
  void start(const fs::path& cwd, const std::vector<std::string>& args,
             const std::function<void()>& inchild = {}) {
    std::vector<std::string> words = {VORN_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    int pipefd[2];
    if (::pipe(pipefd) != 0) std::abort();
    relay_ = ::fork();
    if (relay_ == 0) {
      ::close(pipefd[0]);
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(pipefd[1]);
        ::setpgid(0, 0);
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(slave_, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
        ::dup2(slave_, 0), ::dup2(slave_, 1), ::dup2(slave_, 2);
        ::close(master_);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (inchild) inchild();
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      (void)!::write(pipefd[1], &child, sizeof child);
      for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WUNTRACED | WCONTINUED) < 0) ::_exit(1);
        (void)!::write(pipefd[1], &status, sizeof status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
      }
    }
    ::close(pipefd[1]);
    states_ = pipefd[0];
    if (::read(states_, &pid_, sizeof pid_) != sizeof pid_) std::abort();
  }

  // Reads what the terminal shows until `text` has appeared (or a few seconds pass).
  bool waitfor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      readscreen(100);
    }
    return true;
  }

  // Takes what the terminal shows within timeout milliseconds; false when nothing came.
  bool readscreen(int timeout) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    screen_.append(buf, static_cast<size_t>(n));
    return true;
  }

  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }

  // The next change of vorn's state as waitpid tells it; -1 when none came within seconds.
  int nextstate() {
    pollfd p{states_, POLLIN, 0};
    int status = -1;
    if (::poll(&p, 1, 10000) <= 0 || ::read(states_, &status, sizeof status) != sizeof status)
      return -1;
    return status;
  }

  // Waits for vorn to end and returns its wait status.
  int wait() {
    int status = nextstate();
    while (status != -1 && !WIFEXITED(status) && !WIFSIGNALED(status)) status = nextstate();
    ended_ = status != -1;
    // Collect what is left on the screen.
    while (readscreen(50)) {
    }
    return status;
  }

  pid_t pid() const { return pid_; }
  const std::string& screen() const { return screen_; }

  bool settingsunchanged() const {
    struct termios now {};
    ::tcgetattr(slave_, &now);
    return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag &&
           now.c_oflag == before_.c_oflag && now.c_cc[VMIN] == before_.c_cc[VMIN] &&
           now.c_cc[VTIME] == before_.c_cc[VTIME];
  }

  // Waits until the terminal takes one key at once (no line editing), as vorn sets it.
  bool waitforonekey() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct termios now {};
    while (::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) != 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return (now.c_lflag & ICANON) == 0;
  }

 private:
  int master_ = -1, slave_ = -1, states_ = -1;
  pid_t relay_ = -1, pid_ = -1;
  bool ended_ = false;
  struct termios before_ {};
  std::string screen_;
};

}  // namespace vorn::testing
