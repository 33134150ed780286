// Arbitrary bytes as an input of files in parts, read as the tool reads one: each part line
// ends a decoder's text, each part's body is read on its own, and what follows it by another
// decoder. However the input arrives (whole, in slices of one size, at random cuts) the part
// lines found, their input lines, and every decoder's statuses and bytes up to its first failed
// entry must agree; and every line taken as a part line must be one that formatpartline writes.
#include <optional>
#include <string>
#include <vector>

#include "codec/parts.hpp"
#include "fuzzing.hpp"

namespace {

using namespace vorn;
using fuzzing::check;

struct segment {
  codec::partkind kind = codec::partkind::no;
  std::uint64_t lineno = 0;
  std::vector<codec::status> entries;
  std::string bytes;
  bool operator==(const segment&) const = default;
};

std::vector<segment> read(std::vector<std::string_view> slices) {
  if (slices.empty()) slices.push_back({});
  codec::partcutter cutter;
  size_t next = 0;
  codec::inbuffer in{slices[0].data(), 0, 0};
  const auto step = [&](codec::decoder& d, codec::outbuffer& out) {
    while (in.pos == in.size && next < slices.size()) {
      in = {slices[next].data(), slices[next].size(), 0};
      ++next;
    }
    return cutter.step(d, in, out, next == slices.size() && in.pos == in.size);
  };
  // As the tool does once a decoder's text is over.
  const auto skip = [&] {
    for (;;) {
      while (in.pos == in.size && next < slices.size()) {
        in = {slices[next].data(), slices[next].size(), 0};
        ++next;
      }
      if (cutter.skip(in, next == slices.size() && in.pos == in.size)) return;
    }
  };
  std::vector<char> room(64 * 1024);
  const auto entries = [&](codec::decoder& d, segment& s) {
    for (;;) {
      codec::outbuffer out{room.data(), room.size(), 0};
      const codec::status st = step(d, out);
      s.bytes.append(room.data(), out.pos);
      if (st == codec::status::more) continue;
      s.entries.push_back(st);
      // Where the search goes on after a failed entry depends on where the slices fall (the
      // decoder's contract ends with a failed entry): the rest of the part is read past.
      if (st != codec::status::done) return skip();
      d.next();
    }
  };
  std::vector<segment> segments(1);
  codec::partline part;
  bool inpart = false;
  // The part line reached starts a segment of its own.
  const auto takepart = [&] {
    segment n;
    n.lineno = cutter.partlineno();
    codec::partline p;
    n.kind = cutter.takepart(p);
    inpart = n.kind == codec::partkind::yes;
    if (inpart) part = p;
    segments.push_back(n);
  };
  for (bool first = true;; first = false) {
    segment& s = segments.back();
    if (inpart) {
      // A part's body, as the tool reads it.
      codec::decoder d(part.m);
      cutter.bodyonly(true, codec::formof(part.m), part.index == 1);
      if (part.index > 1) d.partbody(codec::formof(part.m));
      codec::status st = codec::status::more;
      while (st == codec::status::more) {
        codec::outbuffer out{room.data(), room.size(), 0};
        st = step(d, out);
        s.bytes.append(room.data(), out.pos);
      }
      s.entries.push_back(st);
      cutter.bodyonly(false);
      // A Ctrl-Z ends the text of its own part: the rest of it is read past.
      if (d.atctrlz()) {
        skip();
        if (!cutter.atpart()) break;
        takepart();
        continue;
      }
      cutter.pushback(d.kept());
    }
    std::optional<codec::decoder> d(std::in_place);
    entries(*d, s);
    if (!cutter.atpart()) break;
    if (first) cutter.countfrom(d->line());
    takepart();
  }
  return segments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A part line is read exactly: what it says, written again, is the line.
  for (size_t at = 0; at < text.size();) {
    const size_t nl = std::min(text.find('\n', at), text.size());
    std::string_view l = text.substr(at, nl - at);
    at = nl + 1;
    codec::partline p;
    if (codec::parsepartline(l, p) != codec::partkind::yes) continue;
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    std::string again = codec::formatpartline(p);
    while (!again.empty() && (again.back() == '\n' || again.back() == ' ')) again.pop_back();
    check(again == l, "a part line that formatpartline does not write");
    check(p.index >= 1 && p.index <= p.count && p.from <= p.to && p.to <= p.total,
          "a part line's numbers out of order");
  }
  const std::vector<segment> whole = read({text});
  check(read(fuzzing::cut(text, fuzzing::chunkfor(text))) == whole, "slices of one size differ");
  fuzzing::prng r(text);
  check(read(fuzzing::randomcut(text, r)) == whole, "random slices differ");
  return 0;
}
