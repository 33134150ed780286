// The split encode: the input sized (a stream spooled to learn its size), the parts planned,
// the encoded text cut at each part's boundary into outputs that wait under names of their own
// until every part is whole.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "codec/crc32.hpp"
#include "codec/yenc.hpp"
#include "driver/encodeloop.hpp"
#include "driver/failures.hpp"
#include "driver/sizedinput.hpp"
#include "driver/splitrun.hpp"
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

// The part files of a run: each waits under a name of its own beside its real one until every
// part is written; then all take their names, and a run that fails removes them, leaving
// whatever stood under the part names as it was.
class stagedparts {
 public:
  stagedparts(std::string outname, std::uint64_t count, bool protect)
      : outname_(std::move(outname)),
        width_(std::max<size_t>(3, std::to_string(count).size())),
        protect_(protect) {}

  // One width for every number, so the parts sort in their order.
  std::string name(std::uint64_t i) const { return outname_ + "." + padded(i, width_); }
  std::string stagename(std::uint64_t i) const {
    return name(i) + ".vorn-" + std::to_string(::getpid());
  }
  // Before anything is written: the part names checked (see refuseexisting) and the run
  // announced, to files or to standard output.
  void begin(const runplan& s, std::uint64_t count) const {
    const bool tostdout = s.outstdout();
    if (!tostdout) {
      std::vector<std::string> inputs = s.inputs;
      inputs.push_back(s.inname);
      refuseexisting(count, inputs);
    }
    if (s.quiet) return;
    const std::string shown = tostdout     ? std::string("-")
                              : count == 1 ? shownname(name(1))
                                           : shownname(name(1)) + " ... " + shownname(name(count));
    platform::say(announcement(s.method, "ENCODING", shownname(s.inname), shown));
  }
  // The output of part i: a new file under its stage name, never over anything (the name is
  // ours only for the run), or standard output.
  target partoutput(const runplan& s, std::uint64_t i) const {
    const bool tostdout = s.outstdout();
    target t;
    t.how = tostdout ? target::kind::standardoutput : target::kind::newfile;
    t.name = tostdout ? std::string() : stagename(i);
    t.shown = tostdout ? std::string("-") : shownname(name(i));
    t.protect = true;
    t.mode = platform::defaultpermissions();
    t.keeppartial = false;
    t.expected = s.given.split;  // at most; what is left over is given back at close
    if (s.given.namesareinputs) t.inputs = s.inputs;
    return t;
  }

  // Before anything is written: a part name that is one of the run's inputs ends the run
  // (it would be written over while it waits to be read), and under p one that stands already.
  void refuseexisting(std::uint64_t count, const std::vector<std::string>& inputs) const {
    for (std::uint64_t i = 1; i <= count; ++i) {
      for (const std::string& input : inputs) {
        if (input == "-" || !platform::samepath(input, name(i))) continue;
        tell(shownname(name(i)) + ": is an input of this run; it is left untouched\n");
        endrun(exitcode::output);
      }
      if (protect_ && platform::pathexists(name(i))) {
        tell(shownname(name(i)) + ": exists; not overwritten\n");
        endrun(exitcode::exists);
      }
    }
  }
  // Part i is about to be whole under its stage name; a signal from now on removes it with the
  // others.
  void staged(std::uint64_t i) {
    staged_.push_back(stagename(i));
    platform::removestagedonsignal(staged_.back());
  }
  // Every part is whole: each takes its name (under p, never over one that appeared).
  void placeall() {
    for (std::uint64_t i = 1; i <= staged_.size(); ++i) {
      if (platform::placefile(stagename(i), name(i), protect_)) continue;
      const int err = errno;
      if (protect_ && err == EEXIST) {
        tell(shownname(name(i)) + ": exists; not overwritten\n");
        endrun(exitcode::exists);
      }
      platform::report(shownname(name(i)), err);
      endrun(exitcode::output);
    }
    platform::forgetstaged();
    staged_.clear();
  }
  // Parts of a set that is not whole are no use to anyone; the names keep what they held.
  void removeall() {
    size_t removed = 0;
    for (const auto& staged : staged_)
      if (::unlink(staged.c_str()) == 0) ++removed;
    platform::forgetstaged();
    staged_.clear();
    if (removed > 0)
      tell(shownname(outname_) + ": the " + std::to_string(removed) +
           " parts written before the failure are removed\n");
  }

 private:
  std::string outname_;
  size_t width_;
  bool protect_;
  std::vector<std::string> staged_;
};

// The encoded text, cut where the plan cuts it: each part opens with its part line, in a file
// of its own or one after the other on standard output.
class partsink {
 public:
  partsink(const runplan& s, platform::infile& in, codec::splitplan& plan, stagedparts& parts)
      : s_(s),
        in_(in),
        plan_(plan),
        parts_(parts),
        tostdout_(s.outstdout()),
        text_(1024 * 1024 + codec::encoder::minroom) {}

  codec::outbuffer room() { return {text_.data(), text_.size(), 0}; }
  void written(const codec::outbuffer& text) {
    const char* p = text.data;
    for (size_t n = text.pos; n > 0;) {
      if (!out_ || textpos_ == current_.textto) {
        if (out_) closepart();
        openpart();
      }
      const size_t k = static_cast<size_t>(std::min<std::uint64_t>(n, current_.textto - textpos_));
      out_->file().write(std::string_view(p, k));
      out_->check();
      textpos_ += k, p += k, n -= k;
    }
  }
  // The text has ended: the last part is closed.
  void finish() {
    if (!out_) return;
    if (tostdout_) {
      out_->close();
    } else {
      closepart();
    }
  }
  // The run failed: the part being written goes as a failed output goes.
  void abandon() { out_.reset(); }

 private:
  void openpart() {
    current_ = plan_.next();
    if (!out_ || !tostdout_) {
      out_.emplace();
      out_->open(parts_.partoutput(s_, current_.line.index), in_);
    }
    out_->file().write(codec::formatpartline(current_.line));
  }
  void closepart() {
    if (tostdout_) return;
    // Known to the signal's cleanup before it takes its stage name, so no moment is left
    // where a signal would leave it.
    parts_.staged(current_.line.index);
    out_->close();
    out_.reset();
  }

  const runplan& s_;
  platform::infile& in_;
  codec::splitplan& plan_;
  stagedparts& parts_;
  const bool tostdout_;
  std::vector<char> text_;
  std::optional<output> out_;
  codec::splitplan::part current_;
  std::uint64_t textpos_ = 0;
};

// yEnc in parts: each part a post of its own (=ybegin part= total=, =ypart, the body, =yend with
// the part's CRC-32, the last one also the whole file's), of at most SIZE characters. How many
// bytes each part holds is found by a first reading of the input, since every header carries
// the count of parts; the second writes them.
class yencparts {
 public:
  yencparts(const runplan& s, sizedinput& from, char* block, std::string carried)
      : s_(s),
        from_(from),
        block_(block),
        carried_(std::move(carried)),
        scratch_(codec::yencencodebound(blocksize, codec::yencdefaultline) + 64) {}

  // The bytes each part holds, as offsets where each ends; false when SIZE cannot hold a part.
  bool plan() {
    codec::ybeginline b{999999999, 999999999, codec::yencdefaultline, from_.total(), carried_};
    codec::yendline e{from_.total(), 999999999, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const size_t overhead = codec::formatybegin(b).size() +
                            codec::formatypart({from_.total(), from_.total()}).size() +
                            codec::formatyend(e).size();
    if (s_.given.split < overhead + 2 * codec::yencdefaultline) return false;
    const std::uint64_t budget = s_.given.split - overhead;
    codec::yencencoder enc;
    std::uint64_t at = 0, length = 0;
    bool empty = true;  // the part holds no byte yet
    const auto take = [&](const unsigned char* p, size_t n, bool last) {
      return static_cast<std::uint64_t>(codec::yencencode(enc, p, n, scratch_.data(), last));
    };
    for (bool more = true; more;) {
      const size_t n = from_.next(block_, blocksize, more);
      const auto* src = reinterpret_cast<const unsigned char*>(block_);
      for (size_t i = 0; i < n;) {
        // As much as fits even if every byte is escaped; near the end, a byte at a time.
        const std::uint64_t room = budget - length;
        const size_t bulk = static_cast<size_t>(
            std::min<std::uint64_t>(n - i, room > 16 ? (room - 16) * 128 / 260 : 0));
        if (bulk > 0) {
          length += take(src + i, bulk, false), i += bulk, empty = false;
          continue;
        }
        codec::yencencoder trial = enc;
        const std::uint64_t ending = codec::yencencode(trial, src + i, 1, scratch_.data(), true);
        if (empty || length + ending <= budget) {
          length += take(src + i, 1, false), ++i, empty = false;
          continue;
        }
        (void)take(src, 0, true);
        ends_.push_back(at + i);
        enc = {}, length = 0, empty = true;
      }
      at += n;
    }
    if (!empty || ends_.empty()) ends_.push_back(at);
    return true;
  }
  std::uint64_t count() const { return ends_.size(); }

  // Writes every part through `open` (a new output for part i) and `close`.
  template <class Open, class Close>
  void write(Open open, Close close) {
    if (!from_.restart()) {
      platform::report(shownname(s_.inname), errno);
      endrun(exitcode::input);
    }
    const std::uint32_t total = static_cast<std::uint32_t>(ends_.size());
    std::uint64_t at = 0, start = 0;
    std::uint32_t crc = 0, pcrc = 0;
    size_t part = 0;
    codec::yencencoder enc;
    output* out = open(1);
    const auto header = [&] {
      codec::ybeginline b{static_cast<std::uint32_t>(part + 1), total, codec::yencdefaultline,
                          from_.total(), carried_};
      out->file().write(codec::formatybegin(b));
      out->file().write(codec::formatypart({start + 1, ends_[part]}));
    };
    const auto body = [&](const unsigned char* p, size_t n, bool last) {
      const size_t w = codec::yencencode(enc, p, n, scratch_.data(), last);
      out->file().write(std::string_view(scratch_.data(), w));
      out->check();
    };
    header();
    const auto endpart = [&] {
      body(nullptr, 0, true);
      codec::yendline e{ends_[part] - start, static_cast<std::uint32_t>(part + 1), 0, pcrc, {}};
      if (part + 1 == ends_.size()) e.crc32 = crc;
      out->file().write(codec::formatyend(e));
      out->check();
      close(part + 1);
      start = ends_[part], pcrc = 0, enc = {};
      if (++part < ends_.size()) out = open(part + 1), header();
    };
    for (bool more = true; more;) {
      const size_t n = from_.next(block_, blocksize, more);
      const auto* src = reinterpret_cast<const unsigned char*>(block_);
      for (size_t i = 0; i < n;) {
        const size_t k = static_cast<size_t>(std::min<std::uint64_t>(n - i, ends_[part] - at));
        body(src + i, k, false);
        pcrc = codec::crc32update(pcrc, src + i, k);
        crc = codec::crc32update(crc, src + i, k);
        i += k, at += k;
        if (at == ends_[part] && part + 1 < ends_.size()) endpart();
      }
    }
    from_.ended();
    endpart();
  }

 private:
  const runplan& s_;
  sizedinput& from_;
  char* block_;
  std::string carried_;
  std::vector<char> scratch_;
  std::vector<std::uint64_t> ends_;
};

// The split encode under yEnc: its parts are posts of their own, not vorn's part lines.
void encodeyencsplit(const runplan& s, platform::infile& in, sizedinput& from, char* block,
                     const std::string& carried) {
  yencparts plan(s, from, block, carried);
  if (!plan.plan()) {
    tell("--split=" + std::to_string(s.given.split) +
         ": parts that small cannot hold the yEnc header lines of " + shownname(carried) + "\n");
    endrun(exitcode::usage);
  }
  const bool tostdout = s.outstdout();
  stagedparts parts(s.outname, plan.count(), s.given.fileprotect);
  parts.begin(s, plan.count());
  std::optional<output> out;
  try {
    plan.write(
        [&](std::uint64_t i) {
          if (!out || !tostdout) {
            out.emplace();
            out->open(parts.partoutput(s, i), in);
          }
          return &*out;
        },
        [&](std::uint64_t i) {
          if (tostdout) return;
          parts.staged(i);
          out->close();
          out.reset();
        });
    if (out) out->close();
    parts.placeall();
  } catch (const runexit&) {
    out.reset();
    parts.removeall();
    throw;
  }
}

}  // namespace

void encodesplit(const runplan& s, platform::infile& in) {
  const options& given = s.given;
  const std::string inshown = shownname(s.inname);
  platform::progressmeter meter(in);
  const platform::pagebuffer block = platform::makepagebuffer(blocksize);
  sizedinput from(in, inshown, block.get(), blocksize);

  const auto [mode, carried] = carriedbegin(s, in);
  if (s.method == codec::method::yenc) return encodeyencsplit(s, in, from, block.get(), carried);
  const size_t beginlength = codec::formatbeginline(mode, carried, s.method).size();
  codec::splitplan plan(s.method, from.total(), beginlength, given.split, carried);
  if (!plan.fits()) {
    tell("--split=" + std::to_string(given.split) +
         ": parts that small cannot hold the part line and the begin line of " +
         shownname(carried) + "\n");
    endrun(exitcode::usage);
  }

  stagedparts parts(s.outname, plan.count(), given.fileprotect);
  parts.begin(s, plan.count());

  partsink to(s, in, plan, parts);
  try {
    codec::encoder enc(s.method, mode, carried);
    encodeall(enc, from, block.get(), blocksize, to);
    to.finish();
    parts.placeall();
  } catch (const runexit&) {
    to.abandon();
    parts.removeall();
    throw;
  }
}

}  // namespace vorn::driver
