#include "driver/output.hpp"

#include <unistd.h>

#include <cerrno>

#include "driver/exitcodes.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

output::~output() {
  if (!open_) return;
  file_.close();
  reportfailure();
  if (!temporary_.empty()) keeppartial();
}

void output::open(const target& t, const platform::infile& input) {
  shown_ = announced_ = t.shown;
  if (t.how == target::kind::standardoutput) {
    shown_ = "standard output";
    if (platform::wasclosed(STDOUT_FILENO)) {
      platform::report(shown_, EBADF);
      endrun(exitcode::output);
    }
    file_.usestdout();
    open_ = true;
    platform::sendmessagestoerror();
    return;
  }
  if (t.protect && platform::pathexists(t.name)) endrun(exitcode::exists);
  // Creating the output must never destroy the input before it has been read.
  if (platform::samefile(input.fd(), t.name)) {
    platform::complain(shown_ + ": is the input file itself; it is left untouched\n");
    endrun(exitcode::output);
  }
  if (t.how == target::kind::asgiven) {
    // With p only a new file: something that appeared meanwhile is not written.
    if (!file_.open(t.name, t.protect)) {
      if (t.protect && errno == EEXIST) endrun(exitcode::exists);
      platform::report(shown_, errno);
      endrun(exitcode::output);
    }
    open_ = true;
    // Not fatal: the data matters more than its permissions.
    if (t.setmode) (void)platform::applypermissions(file_.fd(), t.mode);
    return;
  }
  if (platform::isdirectory(t.name)) {
    platform::report(shown_, EISDIR);
    endrun(exitcode::output);
  }
  const int fd = platform::createtemporary(temporary_);
  if (fd < 0) {
    platform::report(shown_, errno);
    endrun(exitcode::output);
  }
  platform::removeonsignal(temporary_);
  file_.adopt(fd);
  open_ = true;
  name_ = t.name;
  noreplace_ = t.protect;
  // The umask does not apply; not fatal either.
  (void)platform::applypermissions(fd, t.mode);
}

void output::check() {
  if (!file_.failed()) return;
  reportfailure();
  endrun(exitcode::output);
}

void output::close() {
  if (!file_.close()) {
    reportfailure();
    endrun(exitcode::output);  // the destructor deals with a new file as with any failed run
  }
  open_ = false;
  if (temporary_.empty()) return;
  const std::string temporary = std::move(temporary_);
  temporary_.clear();
  if (platform::placefile(temporary, name_, noreplace_)) return platform::forgetonsignal();
  const int err = errno;
  drop(temporary);
  if (noreplace_ && err == EEXIST) endrun(exitcode::exists);
  platform::report(shown_, err);
  endrun(exitcode::output);
}

void output::reportfailure() {
  if (!file_.failed() || reported_) return;
  reported_ = true;
  platform::report(shown_, file_.error());
}

void output::drop(const std::string& temporary) {
  (void)::unlink(temporary.c_str());
  platform::forgetonsignal();
}

// A failed run: the bytes decoded so far take the name only where nothing stood.
void output::keeppartial() {
  if (!platform::pathexists(name_) && platform::placefile(temporary_, name_, true)) {
    platform::forgetonsignal();
    return;
  }
  drop(temporary_);
  platform::complain(shown_ + ": left as it was; the incomplete output was removed\n");
}

}  // namespace vorn::driver
