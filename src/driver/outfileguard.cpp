#include "driver/outfileguard.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "codec/base64.hpp"
#include "codec/lines.hpp"
#include "driver/exitcodes.hpp"
#include "driver/failures.hpp"
#include "driver/scanrun.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

// Plainly binary: a zero byte in the first block, or mostly bytes no text holds.
bool binary(std::string_view head) {
  // yEnc text holds every byte but NUL, CR and LF: its header tells it from data.
  if (head.starts_with("=ybegin ") || head.find("\n=ybegin ") != std::string_view::npos)
    return false;
  if (head.find('\0') != std::string_view::npos) return true;
  size_t odd = 0;
  for (char c : head) {
    const auto u = static_cast<unsigned char>(c);
    odd += (u < 0x20 && u != '\n' && u != '\r' && u != '\t' && u != '\f' && u != 0x1A) || u == 0x7F
               ? 1
               : 0;
  }
  return odd * 10 > head.size();
}

// Lines of a body that follow each other in a block: a posting's part that holds no begin
// line is still one, and still someone's input.
class bodyruns {
 public:
  // True once `runlength` full body lines of one method follow each other.
  bool seen(std::string_view block) {
    for (size_t at = 0; at < block.size();) {
      const size_t nl = block.find('\n', at);
      if (nl == std::string_view::npos) break;
      std::string_view line = block.substr(at, nl - at);
      at = nl + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
      run_ = full(line) ? run_ + 1 : 0;
      if (run_ >= runlength) return true;
    }
    run_ = 0;  // a line the block cuts starts the count again
    return false;
  }

 private:
  static constexpr unsigned runlength = 3;
  static bool full(std::string_view line) {
    for (codec::method m : {codec::method::normaluu, codec::method::xx}) {
      const codec::lineclass c = codec::classify(line, line.size(), m);
      if (c.kind == codec::linekind::data && c.count == codec::linebytes && c.exact) return true;
    }
    if (line.size() != codec::base64linelength - 1) return false;
    return std::all_of(line.begin(), line.end(), codec::inbase64alphabet);
  }
  unsigned run_ = 0;
};

// The scan's sink that stops at the first thing a decode would take.
class anyentry : public scansink {
 public:
  codec::outbuffer room() override { return {}; }
  void wrote(size_t) override {}
  bool take(codec::scan::event e) override {
    found = e == codec::scan::event::begun || e == codec::scan::event::part;
    return !found;
  }
  bool found = false;
};

// Whether a decode would find something in the file (read whole, at the scan's speed).
bool holdsencoded(platform::infile& in, const std::string& name, std::string_view head) {
  if (binary(head)) return false;
  reader r(in, {name}, false);
  codec::scanoptions o;
  o.analyzeonly = true;
  codec::scan sc(o);
  anyentry sink;
  bodyruns runs;
  for (;;) {
    r.fill();
    codec::inbuffer& text = r.text();
    if (text.pos == 0 && text.size > 0 && runs.seen({text.data, text.size})) return true;
    codec::outbuffer none;
    const codec::scan::event e = sc.next(text, none, r.ended());
    if (e == codec::scan::event::more) continue;
    if (!sink.take(e)) return true;
    if (e == codec::scan::event::end) return false;
  }
}

}  // namespace

void refuseinputasoutfile(const options& s) {
  if (!s.outfilenamegiven || s.outstdout() || s.op == operation::analyze) return;
  // A FIFO or a device is never opened to look: that could wait, or take data meant for others.
  if (!platform::isregularfile(s.outfile)) return;
  platform::infile out;
  if (!out.open(s.outfile)) return;
  // Not cleared first: the read sets every byte looked at, and a small file touches one page.
  constexpr size_t headsize = 4096;
  const std::unique_ptr<char[]> block(new char[headsize]);
  const long long size = out.status().size;
  const std::string_view head(
      block.get(), size > 0 ? out.read(block.get(), headsize, static_cast<std::uint64_t>(size))
                            : out.read(block.get(), headsize));
  if (head.empty()) return;
  if (s.op == operation::encode) {
    if (!binary(head)) return;
    tell(shownname(s.outfile) +
         " is not an encoded file and is not written over; with the letter m "
         "every name is an input\n");
    endrun(exitcode::usage);
  }
  // Plainly binary needs no second look (nor the way back to the start for one).
  if (binary(head) || !out.rewind() || !holdsencoded(out, s.outfile, head)) return;
  tell(shownname(s.outfile) +
       ": holds an encoded file and is not written over; to decode several "
       "inputs, give the letter m\n");
  endrun(exitcode::usage);
}

}  // namespace vorn::driver
