#include "driver/splitrun.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/progress.hpp"
#include "platform/spool.hpp"

namespace vorn::driver {

namespace {

constexpr size_t blocksize = 256 * 1024;

std::string padded(std::uint64_t n, size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

// --- Encoding --------------------------------------------------------------------------------

void encodesplit(const settings& s, platform::infile& in) {
  const std::string inshown = shownname(s.inname);
  platform::progressmeter meter(in);
  const long long size = in.status().size;
  const platform::pagebuffer block = platform::makepagebuffer(blocksize);
  // A stream tells its size only at its end, and every part line carries the count of parts.
  platform::spool spooled;
  std::uint64_t total = 0;
  if (size < 0) {
    if (!spooled.create()) {
      platform::report("a spool for " + inshown, errno);
      endrun(exitcode::output);
    }
    for (;;) {
      const size_t got = in.read(block.get(), blocksize);
      if (got > 0 && !spooled.writeat(block.get(), got, total)) {
        platform::report("a spool for " + inshown, spooled.error());
        endrun(exitcode::output);
      }
      total += got;
      if (got < blocksize) break;
    }
  } else {
    total = static_cast<std::uint64_t>(size);
  }
  if (in.failed()) {
    platform::report(inshown, in.error());
    endrun(exitcode::input);
  }
  const auto [mode, carried] = carriedbegin(s, in);
  const size_t beginlength = codec::formatbeginline(mode, carried, s.method).size();
  codec::splitplan plan(s.method, total, beginlength, s.split, carried);
  if (!plan.fits()) {
    platform::complain(std::string(programname) + ": --split=" + std::to_string(s.split) +
                       ": parts that small cannot hold the part line and the begin line of " +
                       shownname(carried) + "\n");
    endrun(exitcode::usage);
  }

  const bool tostdout = s.outstdout();
  // One width for every number, so the parts sort in their order.
  const size_t width = std::max<size_t>(3, std::to_string(plan.count()).size());
  const auto partname = [&](std::uint64_t i) { return s.outname + "." + padded(i, width); };
  if (!tostdout && s.fileprotect)
    for (std::uint64_t i = 1; i <= plan.count(); ++i)
      if (platform::pathexists(partname(i))) endrun(exitcode::exists);
  if (!s.quiet) {
    const std::string shown =
        tostdout            ? std::string("-")
        : plan.count() == 1 ? shownname(partname(1))
                            : shownname(partname(1)) + " ... " + shownname(partname(plan.count()));
    platform::say(announcement(s.method, "ENCODING", inshown, shown));
  }

  // Each part waits under a name of its own beside its real one until every part is written:
  // a run that fails removes them and leaves whatever stood under the part names as it was.
  std::vector<std::string> staged;
  const auto stagename = [&](std::uint64_t i) {
    return partname(i) + ".vorn-" + std::to_string(::getpid());
  };
  std::optional<output> out;
  codec::splitplan::part current;
  std::uint64_t textpos = 0;
  const auto openpart = [&] {
    current = plan.next();
    if (!out || !tostdout) {
      target t;
      t.how = tostdout ? target::kind::standardoutput : target::kind::newfile;
      t.name = tostdout ? std::string() : stagename(current.line.index);
      t.shown = tostdout ? std::string("-") : shownname(partname(current.line.index));
      // Never over anything: the name is ours only for the run.
      t.protect = true;
      t.mode = platform::defaultpermissions();
      t.keeppartial = false;
      t.expected = s.split;  // at most; what is left over is given back at close
      t.inputs = s.innames;
      out.emplace();
      out->open(t, in);
    }
    out->file().write(codec::formatpartline(current.line));
  };
  const auto closepart = [&] {
    if (tostdout) return;
    out->close();
    staged.push_back(stagename(current.line.index));
    out.reset();
  };
  // The encoded text goes to the parts, each cut where the plan cuts it.
  const auto deliver = [&](const char* p, size_t n) {
    while (n > 0) {
      if (!out || textpos == current.textto) {
        if (out) closepart();
        openpart();
      }
      const size_t k = static_cast<size_t>(std::min<std::uint64_t>(n, current.textto - textpos));
      out->file().write(std::string_view(p, k));
      out->check();
      textpos += k, p += k, n -= k;
    }
  };

  try {
    codec::encoder enc(s.method, mode, carried);
    std::vector<char> text(1024 * 1024 + codec::encoder::minroom);
    std::uint64_t read = 0;
    bool grew = false;
    for (;;) {
      const size_t want = static_cast<size_t>(std::min<std::uint64_t>(blocksize, total - read));
      size_t got = 0;
      if (size < 0) {
        got = spooled.readat(block.get(), want, read);
      } else if (want > 0) {
        got = in.read(block.get(), want);
      } else {
        // The planned bytes are all read: one more means the file grew meanwhile.
        char extra;
        grew = in.read(&extra, 1) > 0;
      }
      read += got;
      codec::inbuffer bytes{block.get(), got, 0};
      while (bytes.pos < bytes.size) {
        codec::outbuffer o{text.data(), text.size(), 0};
        enc.encode(bytes, o);
        deliver(text.data(), o.pos);
      }
      if (got < want || want == 0) break;
    }
    if (in.failed() || (size < 0 && spooled.error() != 0)) {
      platform::report(inshown, in.failed() ? in.error() : spooled.error());
      endrun(exitcode::input);
    }
    if (read < total || grew) {
      platform::complain(inshown + ": the file changed size while it was being read\n");
      endrun(exitcode::input);
    }
    for (bool done = false; !done;) {
      codec::outbuffer o{text.data(), text.size(), 0};
      done = enc.finish(o);
      deliver(text.data(), o.pos);
    }
    if (out) {
      if (tostdout) {
        out->close();
      } else {
        closepart();
      }
    }
    // Every part is whole: each takes its name (under p, never over one that appeared).
    for (std::uint64_t i = 1; i <= staged.size(); ++i) {
      if (platform::placefile(stagename(i), partname(i), s.fileprotect)) continue;
      const int err = errno;
      if (s.fileprotect && err == EEXIST) endrun(exitcode::exists);
      platform::report(shownname(partname(i)), err);
      endrun(exitcode::output);
    }
  } catch (const runexit&) {
    // Parts of a set that is not whole are no use to anyone; the names keep what they held.
    out.reset();
    size_t removed = 0;
    for (const auto& name : staged)
      if (::unlink(name.c_str()) == 0) ++removed;
    if (removed > 0)
      platform::complain(shownname(s.outname) + ": the " + std::to_string(removed) +
                         " parts written before the failure are removed\n");
    throw;
  }
}

}  // namespace vorn::driver
