// Arbitrary bytes as the tool's input, read as a decode with c reads it: the driver's reader
// over an in-memory input whose reads return blocks of a size the input chooses, the scan, and
// the run's sinks, part assembly among them (each file in parts gathered in its spool), and in
// front of them the gathering of message/partial fragments (each joined message read through
// them in turn). However the reads fall, the entries, the gaps, the files in parts made whole
// with their bytes, and the failures with their reasons must agree, up to the first entry outside
// parts that fails (where the search goes on after it depends on where the reads fall, as the
// decoder's contract has it).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/fragments.hpp"
#include "driver/partassembly.hpp"
#include "fuzzing.hpp"
#include "platform/console.hpp"

namespace {

using namespace vorn;
using fuzzing::check;

// Everything the sinks were told, in order, as text.
class recorder : public driver::scansink, public driver::partfiles {
 public:
  // streams: files whose parts come in order are taken as they come, as a decode takes them;
  // places: files whose parts do not wait each at its place in a file of their own.
  recorder(const codec::scan& sc, bool streams, bool places)
      : streams_(streams), places_(places), sc_(sc), room_(64 * 1024) {}

  codec::outbuffer room() override { return {room_.data(), room_.size(), 0}; }
  void wrote(size_t n) override { bytes_.append(room_.data(), n); }
  bool take(codec::scan::event e) override {
    using event = codec::scan::event;
    if (e == event::begun) log += "begun " + sc_.begin().name + "\n";
    if (e == event::gap)
      log += "gap " + std::to_string(sc_.lastgap().first) + " " +
             std::to_string(sc_.lastgap().last) + "\n";
    if (e == event::ended) {
      log += "ended " + std::to_string(static_cast<int>(sc_.code())) + " " +
             std::to_string(sc_.line()) + " " + bytes_ + "\n";
      bytes_.clear();
      const codec::status st = sc_.code();
      return st == codec::status::done || st == codec::status::nobegin;
    }
    return true;
  }
  void whole(const codec::partline& id, const codec::beginline& begin, driver::partbytes& data,
             std::uint64_t) override {
    std::string bytes(static_cast<size_t>(id.total), '\0');
    for (size_t at = 0; at < bytes.size();) {
      const size_t got = data.readat(bytes.data() + at, bytes.size() - at, at);
      check(got > 0, "a whole file's bytes read short");
      at += got;
    }
    log += "whole " + begin.name + " " + bytes + "\n";
  }
  void failed(const codec::partline* p, const codec::beginline*, std::uint64_t decoded,
              const std::string& why, driver::exitcode code) override {
    log += "failed " + (p != nullptr ? p->name : std::string("?")) + " " + std::to_string(decoded) +
           " " + std::to_string(static_cast<int>(code)) + " " + why + "\n";
  }

  // Written as it comes, the file is told as a whole one is, so both ways read alike.
  bool openstream(const codec::partline& id, const codec::beginline& begin,
                  std::uint64_t) override {
    if (!streams_) return false;
    streamname_ = begin.name, streamroom_.resize(64 * 1024), streambytes_.clear();
    (void)id;
    return true;
  }
  codec::outbuffer streamroom() override { return {streamroom_.data(), streamroom_.size(), 0}; }
  bool streamed(size_t n) override {
    streambytes_.append(streamroom_.data(), n);
    return true;
  }
  // A part that comes again is checked against what was written of it.
  size_t streamreadat(char* data, size_t n, std::uint64_t offset) override {
    if (offset >= streambytes_.size()) return 0;
    const size_t k = std::min<size_t>(n, streambytes_.size() - static_cast<size_t>(offset));
    std::memcpy(data, streambytes_.data() + offset, k);
    return k;
  }
  bool placein(const codec::partline&, platform::spool& s) override {
    return places_ && s.create();
  }
  void streamclose() override { log += "whole " + streamname_ + " " + streambytes_ + "\n"; }

  std::string log;

 private:
  bool streams_, places_;
  std::string streamname_, streambytes_;
  std::vector<char> streamroom_;
  const codec::scan& sc_;
  std::vector<char> room_;
  std::string bytes_;
};

std::string run(std::string_view text, size_t chunk, bool streams, bool places = false) {
  platform::infile in(text, chunk);
  driver::reader r(in, {"in"}, false);
  codec::scanoptions o;
  o.fragments = true;
  codec::scan sc(o);
  recorder rec(sc, streams, places);
  driver::runoutcome outcome(true);
  driver::partassembly parts(true, r, sc, rec, outcome);
  driver::routed events(sc, rec, parts);
  driver::fragmentassembly fragments(r, sc, o, events, rec, outcome);
  driver::runscan(r, sc, fragments);
  return rec.log + "outcome " + std::to_string(static_cast<int>(outcome.final())) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::sendmessagestoerror();
  const std::string whole = run(text, SIZE_MAX, false);
  fuzzing::prng r(text);
  check(run(text, fuzzing::chunkfor(text), false) == whole, "reads of one size differ");
  check(run(text, 1 + r.below(300), false) == whole, "reads of a random size differ");
  // Files whose parts come in order taken as they come give the same files.
  check(run(text, 1 + r.below(300), true) == whole, "parts taken as they come differ");
  // So do parts that wait at their places.
  check(run(text, 1 + r.below(300), true, true) == whole, "parts waiting at their places differ");
  return 0;
}
