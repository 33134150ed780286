#include <algorithm>
#include <string>

#include "codec/methods.hpp"
#include "driver/encodeloop.hpp"
#include "driver/failures.hpp"
#include "driver/output.hpp"
#include "driver/runs.hpp"
#include "driver/sizedinput.hpp"
#include "driver/splitrun.hpp"
#include "driver/threaded.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/progress.hpp"

namespace vorn::driver {

namespace {

// Input blocks of whole lines: 4096 lines of 45 or 57 bytes are whole pages, so every read
// starts on a page of the file and of the buffer, the fast case of the kernel's copy.
constexpr size_t blocklines = 4096;

// The input block: whole lines as above, or for a smaller file just room for all of it and
// the look past its end, so a small run maps no memory.
size_t inputblock(codec::method m, long long size) {
  const size_t full =
      blocklines * (m == codec::method::base64 ? codec::base64linebytes : codec::linebytes);
  if (size < 0 || static_cast<unsigned long long>(size) >= full) return full;
  return std::max<size_t>(static_cast<size_t>(size) + 1, 1024);
}

// The input of a plain encode, read to its end; a regular file that yields fewer bytes than it
// held at the start was cut short meanwhile.
class plaininput {
 public:
  // `before`: the bytes encoded before it from the start of the file (on other threads).
  // `exact`: the text already carries the size (a yEnc header), so no byte past it is taken.
  plaininput(platform::infile& in, const std::string& inshown, long long size,
             std::uint64_t before = 0, bool exact = false)
      : in_(in), inshown_(inshown), size_(size), before_(before), exact_(exact && size >= 0) {}
  size_t next(char* block, size_t size, bool& more) {
    if (exact_) {
      // The size in the text is all that is taken: one more byte means the file grew.
      const size_t got = in_.readplanned(block, size, left(), grew_);
      more = got == size && left() > 0;
      return got;
    }
    // A file that tells its size is at its end once it gave that much (a file of size 0, in
    // /proc say, may still hold text: it is read until a read finds nothing).
    const bool sized = size_ > 0 && static_cast<std::uint64_t>(size_) > before_;
    const size_t got = sized ? in_.read(block, size, static_cast<std::uint64_t>(size_) - before_)
                             : in_.read(block, size);
    more = got == size;
    return got;
  }
  void ended() {
    if (in_.failed()) {
      platform::report(inshown_, in_.error());
      endrun(exitcode::input);
    }
    if (size_ >= 0 && before_ + in_.total() < static_cast<unsigned long long>(size_)) {
      tell(inshown_ + ": the file shrank while it was being read\n");
      endrun(exitcode::input);
    }
    if (grew_) {
      tell(inshown_ + ": the file changed size while it was being read\n");
      endrun(exitcode::input);
    }
  }

 private:
  // The bytes still to be taken when exact.
  std::uint64_t left() const {
    return static_cast<std::uint64_t>(size_) -
           std::min<std::uint64_t>(static_cast<std::uint64_t>(size_), before_ + in_.total());
  }

  platform::infile& in_;
  const std::string& inshown_;
  long long size_;
  std::uint64_t before_;
  bool exact_;
  bool grew_ = false;
};

// The text written straight into the output's buffer.
class plainoutput {
 public:
  explicit plainoutput(output& out) : out_(out) {}
  codec::outbuffer room() {
    char* at = nullptr;
    const size_t room = out_.file().space(codec::encoder::minroom, at);
    return {at, room, 0};
  }
  void written(const codec::outbuffer& text) {
    out_.file().commit(text.pos);
    out_.check();
  }

 private:
  output& out_;
};

}  // namespace

std::string announcement(codec::method m, std::string_view doing, const std::string& inshown,
                         const std::string& outshown) {
  const codec::methodnames* n = codec::namesof(m);
  const std::string_view form = n != nullptr ? n->bannerword : "UU";
  return std::string(form) + std::string(doing) + " [" + inshown + "] to [" + outshown + "]\n";
}

std::pair<unsigned, std::string> carriedbegin(const runplan& s, const platform::infile& in) {
  const options& o = s.given;
  const unsigned mode = o.modegiven                             ? o.mode
                        : in.status().size >= 0 || !s.instdin() ? in.status().permissions
                                                                : platform::defaultpermissions();
  // --name names a stream above all; a line break in it could not stand in the begin line.
  return {mode, o.carriedgiven ? withoutlinebreaks(o.carried) : carriedname(s.inname)};
}

void encoderun(const runplan& s, platform::infile& in) {
  // The yEnc header carries the file's size before its body, and its parts their places.
  if (s.given.split > 0) return encodesplit(s, in);
  const std::string inshown = shownname(s.inname);
  platform::progressmeter meter(in);
  const bool tostdout = s.outstdout();
  target t;
  // A name derived from the input's is made as a decoded file's is: whatever stands there (a
  // link, a FIFO) is replaced, never written through.
  t.how = tostdout                   ? target::kind::standardoutput
          : s.given.outfilenamegiven ? target::kind::asgiven
                                     : target::kind::newfile;
  t.name = s.outname;
  t.shown = shownname(s.outname);
  t.protect = s.given.fileprotect;
  if (t.how == target::kind::newfile) t.mode = platform::defaultpermissions();
  t.keeppartial = false;
  // A regular file that yields fewer bytes than it held at the start was cut short meanwhile.
  const long long size = in.status().size;
  const auto [mode, carried] = carriedbegin(s, in);
  // The text's exact size, when the input's is known: the output's buffer and its room on
  // the disk.
  if (size >= 0)
    t.expected =
        codec::encoder::encodedsize(s.method, static_cast<std::uint64_t>(size),
                                    codec::formatbeginline(mode, carried, s.method).size());
  output out;
  out.open(t, in);
  if (!s.quiet) platform::say(announcement(s.method, "ENCODING", inshown, out.shown()));
  const size_t blocksize = inputblock(s.method, size);
  const platform::pagebuffer block = platform::makepagebuffer(blocksize);
  plainoutput to(out);
  if (s.method == codec::method::yenc && size < 0) {
    // The header carries the file's size before its body: a stream is spooled first.
    sizedinput from(in, inshown, block.get(), blocksize);
    codec::encoder enc(s.method, mode, carried, codec::bestisa(), from.total());
    encodeall(enc, from, block.get(), blocksize, to);
  } else {
    codec::encoder enc(s.method, mode, carried, codec::bestisa(),
                       size >= 0 ? static_cast<std::uint64_t>(size) : 0);
    // A large file's full lines on several cores, after the begin line; the encoder takes
    // the rest.
    std::uint64_t before = 0;
    const unsigned threads = threadsfor(s.given, in, s.instdin());
    if (threads > 1 && s.method != codec::method::yenc) {
      codec::inbuffer none{block.get(), 0, 0};
      codec::outbuffer text = to.room();
      enc.encode(none, text);
      to.written(text);
      before = encodeonthreads(s.method, in, inshown, static_cast<std::uint64_t>(size), threads,
                               out.file());
      out.check();
    }
    plaininput from(in, inshown, size, before, s.method == codec::method::yenc);
    encodeall(enc, from, block.get(), blocksize, to);
  }
  out.close();
}

}  // namespace vorn::driver
