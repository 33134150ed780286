#include "driver/output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "driver/cli.hpp"
#include "driver/exitcodes.hpp"
#include "driver/failures.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

// Option p found something under the name: said on the error stream, and the run's code is 6.
[[noreturn]] void exists(const std::string& shown) {
  tell(shown + ": exists; not overwritten\n");
  endrun(exitcode::exists);
}

}  // namespace

std::string folderof(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

output::~output() {
  if (!open_) return;
  if (newfile_) {
    file_.flush();
    reportfailure();
    if (keep_) keeppartial();
  }
  file_.close();
  reportfailure();
  if (!temporary_.empty()) {
    (void)::unlink(temporary_.c_str());
    platform::forgetonsignal();
  }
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
  if (t.how == target::kind::asgiven) return openasgiven(t, input);
  // One look at the name tells whether anything stands there, and what.
  const platform::filestatus there = platform::lstatusof(t.name);
  if (t.protect && there.known) exists(shown_);
  // Creating the output must never destroy an input, read or still to be read.
  refuseinput(there.symlink ? platform::statusof(t.name) : there, t, input);
  if (there.directory) {
    platform::report(shown_, EISDIR);
    endrun(exitcode::output);
  }
  const int fd = openbeside(t, t.name);
  standing_ = there.known;
  keep_ = t.keeppartial;
  // The umask does not apply; not fatal either. An encode that replaces a file of its own
  // name keeps that file's permission bits.
  const bool keepbits = !t.setmode && there.regular;
  (void)platform::setpermissions(fd, keepbits ? there.permissions : t.mode);
}

// A new file beside `path` that takes that name when whole; its descriptor.
int output::openbeside(const target& t, const std::string& path) {
  const std::string folder = folderof(path);
  adopted_ = t.adopt != nullptr && t.adopt->folder() == folder;
  const int fd = adopted_ ? (temporary_.clear(), t.adopt->release())
                          : platform::createtemporary(temporary_, folder);
  if (fd < 0) {
    // The folder is the cause, not the name.
    if (errno == EACCES || errno == EROFS || errno == EPERM) {
      platform::report(shown_ + ": cannot create a file in this folder", errno);
    } else {
      platform::report(shown_, errno);
    }
    endrun(exitcode::output);
  }
  if (!temporary_.empty()) platform::removeonsignal(temporary_);
  file_.adopt(fd);
  file_.expect(t.expected, true);
  open_ = newfile_ = true;
  name_ = path;
  noreplace_ = t.protect;
  return fd;
}

// `named`: what stands under the output's name, through links.
void output::refuseinput(const platform::filestatus& named, const target& t,
                         const platform::infile& input) {
  if (named.same(input.status())) {
    tell(shown_ + ": is the input file itself; it is left untouched\n");
    endrun(exitcode::output);
  }
  if (!named.known) return;
  for (const auto& n : t.inputs) {
    if (n == "-" || !platform::statusof(n).same(named)) continue;
    tell(shown_ + ": is an input of this run; it is left untouched\n");
    endrun(exitcode::output);
  }
}

// Links followed, devices allowed. A regular file (one that stands there, through its links,
// or a new one) gets its data in a temporary file beside it that takes its place only when
// whole, so a run that fails or is interrupted leaves what stood there as it was; a device, a
// FIFO or a dangling link is written as it is.
void output::openasgiven(const target& t, const platform::infile& input) {
  if (t.protect && platform::pathexists(t.name)) exists(shown_);
  // One look at the name; a second through it only when it is a link.
  const platform::filestatus name = platform::lstatusof(t.name);
  const platform::filestatus there = name.symlink ? platform::statusof(t.name) : name;
  if (there.known ? there.regular : !name.known) return replaceasgiven(t, input, there, name);
  // Only a file larger than the buffer would have room reserved: only then does it matter
  // whether this run made it.
  const bool fresh = t.expected > platform::outfile::defaultcapacity;
  bool created = false;
  // With p only a new file: something that appeared meanwhile is not written.
  if (!file_.openinplace(t.name, t.protect, fresh, created)) {
    const int err = errno;
    if (t.protect && err == EEXIST) exists(shown_);
    // An input that may not be written is still named as the input.
    refuseinput(platform::statusof(t.name), t, input);
    platform::report(shown_, err);
    endrun(exitcode::output);
  }
  if (!created) {
    refuseinput(file_.status(), t, input);
    if (!file_.empty()) {
      platform::report(shown_, errno);
      endrun(exitcode::output);
    }
  }
  open_ = true;
  // Standard output that is this very file carries no messages.
  if (platform::standardoutput().same(file_.status())) platform::sendmessagestoerror();
  // Written in place as given: only a file this run made has room reserved.
  file_.expect(t.expected, created && file_.status().regular);
  // Not fatal: the data matters more than its permissions.
  if (t.setmode && file_.status().regular) (void)platform::setpermissions(file_.fd(), t.mode);
}

// `there`: the file the name leads to, if any; `name`: the name itself.
void output::replaceasgiven(const target& t, const platform::infile& input,
                            const platform::filestatus& there, const platform::filestatus& name) {
  refuseinput(there, t, input);
  // Through a link, the file it leads to is the one replaced, in its own folder.
  std::string path = t.name;
  if (name.symlink) {
    char* real = ::realpath(t.name.c_str(), nullptr);
    if (real == nullptr) {
      platform::report(shown_, errno);
      endrun(exitcode::output);
    }
    path = real;
    std::free(real);
  }
  const int fd = openbeside(t, path);
  standing_ = there.known;
  // The name was given: a failed run leaves it as it was, and nothing beside it.
  keep_ = false;
  if (platform::standardoutput().same(there)) platform::sendmessagestoerror();
  // The file keeps its permission bits unless the run gives it its own; not fatal either.
  const unsigned mode = t.setmode     ? t.mode
                        : there.known ? there.permissions
                                      : platform::defaultpermissions();
  (void)platform::setpermissions(fd, mode);
}

void output::check() {
  if (!file_.failed()) return;
  reportfailure();
  endrun(exitcode::output);
}

void output::close() {
  if (newfile_) {
    // The file takes its name while it is still open, and only when all of it was written.
    file_.flush();
    if (file_.failed()) {
      reportfailure();
      endrun(exitcode::output);  // the destructor deals with it as with any failed run
    }
    (void)file_.settle();
    if (!platform::placetemporary(file_.fd(), temporary_, name_, noreplace_, standing_)) {
      const int err = errno;
      // Under p a file that appeared meanwhile wins; this one is dropped whole.
      if (noreplace_ && err == EEXIST) {
        newfile_ = false;
        exists(shown_);
      }
      platform::report(shown_, err);
      endrun(exitcode::output);
    }
    newfile_ = false;
    platform::forgetonsignal();
  }
  if (!file_.close()) {
    reportfailure();
    open_ = false;
    endrun(exitcode::output);
  }
  open_ = false;
}

void output::reportfailure() {
  if (!file_.failed() || reported_) return;
  reported_ = true;
  // Standard output whose reader has gone: no message, the run ends as filters do.
  if (file_.error() == EPIPE && shown_ == "standard output") return platform::notebrokenpipe();
  platform::report(shown_, file_.error());
}

// A failed run: nothing takes the name, and a file that stood there stays as it was. What was
// decoded, if anything, is kept beside it as NAME.part.
void output::keeppartial() {
  newfile_ = false;
  // The part holds what was written and no room reserved beyond it.
  (void)file_.settle();
  if (file_.written() == 0) return;
  // Beside the name, never over anything: NAME.part, or NAME.part.1, ... when that is taken.
  std::string part = name_ + ".part";
  for (unsigned n = 1; !platform::placetemporary(file_.fd(), temporary_, part, true); ++n) {
    if (errno != EEXIST || n > 1000) return;
    part = name_ + ".part." + std::to_string(n);
  }
  platform::forgetonsignal();
  tell(shown_ + ": incomplete; what was decoded is kept in " + shownname(part) + "\n");
}

}  // namespace vorn::driver
