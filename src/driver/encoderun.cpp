#include <algorithm>
#include <string>

#include "codec/methods.hpp"
#include "driver/output.hpp"
#include "driver/runs.hpp"
#include "driver/splitrun.hpp"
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
  if (s.given.split > 0) return encodesplit(s, in);
  const std::string inshown = shownname(s.inname);
  platform::progressmeter meter(in);
  const bool tostdout = s.outstdout();
  target t;
  t.how = tostdout ? target::kind::standardoutput : target::kind::asgiven;
  t.name = s.outname;
  t.shown = shownname(s.outname);
  t.protect = s.given.fileprotect;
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
  codec::encoder enc(s.method, mode, carried);
  const size_t blocksize = inputblock(s.method, size);
  const platform::pagebuffer block = platform::makepagebuffer(blocksize);
  const auto write = [&](auto&& step) {
    char* at = nullptr;
    const size_t room = out.file().space(codec::encoder::minroom, at);
    codec::outbuffer text{at, room, 0};
    const auto r = step(text);
    out.file().commit(text.pos);
    out.check();
    return r;
  };
  for (;;) {
    const size_t got = in.read(block.get(), blocksize);
    codec::inbuffer bytes{block.get(), got, 0};
    while (bytes.pos < bytes.size)
      write([&](codec::outbuffer& text) {
        enc.encode(bytes, text);
        return true;
      });
    if (got < blocksize) break;
  }
  if (in.failed()) {
    platform::report(inshown, in.error());
    endrun(exitcode::input);
  }
  if (size >= 0 && in.total() < static_cast<unsigned long long>(size)) {
    platform::complain(inshown + ": the file shrank while it was being read\n");
    endrun(exitcode::input);
  }
  while (!write([&](codec::outbuffer& text) { return enc.finish(text); })) {
  }
  out.close();
}

}  // namespace vorn::driver
