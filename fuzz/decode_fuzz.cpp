// Arbitrary bytes as an encoded file, decoded as the tool's -dc decodes it (entry after entry)
// under each method on every instruction set the processor has: all must agree, however the
// input arrives (whole, in slices of one size, at random cuts, through small output buffers),
// with the one-shot decodefile, and with the same file in text mode already (no carriage
// return, nothing from the first Ctrl-Z on).
#include <optional>

#include "fuzzing.hpp"

namespace {

using namespace vorn;
using codec::method;
using codec::status;
using fuzzing::check;

// The statuses a decode may end an entry with, and what the decoder must tell with each.
// encodedparts: the file may hold mail parts read with their transfer encoding undone, whose
// decoded text has lines of its own.
void checkentries(const fuzzing::decoded& r, method m, bool encodedparts) {
  check(!r.entries.empty(), "no entry");
  std::uint64_t lastline = 0;
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const fuzzing::entry& e = r.entries[i];
    // A run goes on only after a whole entry.
    check(i + 1 == r.entries.size() || e.code == status::done, "went on after a failed entry");
    switch (e.code) {
      case status::nobegin:
        check(!e.inbody && e.found == method::none, "nobegin inside a body");
        break;
      case status::nomethod:
        check(m == method::none, "nomethod with a method given");
        check(!e.inbody && e.found == method::none && e.which == codec::form::uu,
              "nomethod with a method found");
        break;
      case status::baddata: check(e.found != method::none, "baddata outside a body"); break;
      case status::noendline:
        check(e.which == codec::form::uu, "noendline in the base64 form");
        break;
      case status::done:
      case status::truncated: break;
      default: check(false, "a status a decode never ends with");
    }
    // Nothing is written before the body.
    if (!e.inbody) {
      check(e.bytes == 0, "bytes from outside a body");
      check(e.code == status::nobegin || e.code == status::nomethod, "ended outside a body");
      continue;
    }
    check(e.found != method::none, "a body read with no method");
    if (m != method::none) {
      check(e.found == m && e.which == codec::formof(m), "another method than the one given");
    } else {
      // Both UU methods decode alike: the detection names normaluu for either.
      check((e.which == codec::form::base64) == (e.found == method::base64) &&
                e.found != method::quoteuu,
            "the method found does not fit the form");
    }
    // A base64 body holds its end line; a UU body may be a bare end line alone, a MIME part
    // nothing before its boundary.
    if (e.code == status::done && e.which == codec::form::base64 && !e.mime)
      check(e.bodylines > 0, "a whole body of no lines");
    check(!e.mime || (e.which == codec::form::base64 && e.mode == 0666 &&
                      (m == method::none || m == method::base64)),
          "a MIME part that is not a base64 entry");
    // Lines count over the whole input: this entry's begin line and body come after the
    // last entry's end (a body read in a part's decoded text counts its lines there). A base64
    // line of another length is known for one only once a line follows it, so the line named
    // may be the one before the last read.
    const bool namedbefore = e.code == status::baddata && e.which == codec::form::base64;
    check(e.line + (namedbefore ? 1 : 0) >= lastline + (encodedparts ? 0 : e.bodylines + 1),
          "line numbers");
    lastline = e.line;
  }
}

// A tolerant reading that tells of no tolerance reads what a strict one does: a whole first
// entry of the UU form with no gap, whose begin line stands unquoted at the start of a line and
// whose body lines up to the zero-count line and the end line are all exactly as long as
// their counts ask for, decodes to the bytes of those lines read as a bare body. Any other
// body it read whole must have used a tolerance it told of.
void checkstrict(std::string_view file, method m) {
  const std::string text = fuzzing::textmode(file);
  codec::decoder d(m);
  std::string bytes;
  status st = d.feed(text, bytes);
  if (st == status::more) st = d.finish(bytes);
  if (st != status::done || d.begin().which != codec::form::uu || !d.takegaps().empty() ||
      d.tolerances() != 0 || d.line() < d.bodylines() + 2 || !d.decodedplace().empty())
    return;
  // The lines from the begin line on, where the counts say it stands.
  const std::uint64_t beginat = d.line() - d.bodylines() - 1;
  size_t at = 0;
  for (std::uint64_t n = 1; n < beginat && at != std::string::npos; ++n) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || !text.substr(at).starts_with("begin")) return;
  at = text.find('\n', at);
  std::string body;
  for (std::uint64_t n = 0; n < d.bodylines(); ++n) {
    if (at == std::string::npos) return;
    const size_t from = at + 1;
    at = text.find('\n', from);
    const size_t length = at == std::string::npos ? std::string::npos : at - from;
    const std::string_view line = std::string_view(text).substr(from, length);
    // Empty lines and a bare "end" are read past without being told: not this check's.
    if (line.empty() || line.size() == 3) return;
    const unsigned count = codec::untranslate(line[0], d.found());
    const bool last = n + 1 == d.bodylines();
    check(last == (count == 0) || line.size() > 2, "a body of other lines than the decoder read");
    if (count == 0) break;
    check(line.size() == 1 + 4 * ((count + 2) / 3), "a tolerance used but not told");
    body.append(line).append("\n");
  }
  body += codec::translate(0, d.found());
  body += '\n';
  std::string strict;
  (void)codec::decodebody(body, d.found(), strict);
  check(strict == bytes, "strict and tolerant readings disagree");
}

// The first entry must be what the one-shot call makes of the file.
void checkoneshot(std::string_view file, const fuzzing::decoded& r, method m, codec::isa set) {
  std::string bytes;
  codec::beginline begin;
  const codec::result one = codec::decodefile(file, m, bytes, begin, set);
  const fuzzing::entry& e = r.entries.front();
  check(one.code == e.code && one.lines == e.bodylines, "decodefile's status or lines");
  check(bytes == std::string_view(r.bytes).substr(0, e.bytes), "decodefile's bytes");
  if (one.code != status::nobegin)
    check(begin.mode == e.mode && begin.name == e.name && begin.truncated == e.truncated &&
              begin.which == e.which && begin.mime == e.mime,
          "decodefile's begin line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = fuzzing::textmode(file);
  std::string lower(file);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  const bool encodedparts = lower.find("-transfer-encoding") != std::string::npos;
  for (method m : fuzzing::decodemethods) {
    std::optional<fuzzing::decoded> first;
    for (codec::isa set : codec::supportedisas()) {
      const fuzzing::run how = fuzzing::decoding(m, set);
      fuzzing::prng r(file);
      const fuzzing::decoded whole = fuzzing::decodestrings({file}, how);
      checkentries(whole, m, encodedparts);
      check(fuzzing::decodestrings(fuzzing::cut(file, fuzzing::chunkfor(file)), how) == whole,
            "slices of one size");
      check(fuzzing::decodestrings(fuzzing::randomcut(file, r), how) == whole, "random slices");
      check(fuzzing::decodebuffers(fuzzing::randomcut(file, r), how, r) == whole,
            "small output buffers");
      check(fuzzing::decodestrings({cleaned}, how) == whole, "the file in text mode");
      checkoneshot(file, whole, m, set);
      if (set == codec::bestisa()) checkstrict(file, m);
      if (!first) first = whole;
      check(whole.final() == first->final() && whole.bytes == first->bytes,
            "instruction sets disagree on the bytes or the final status");
      check(whole == *first, "instruction sets disagree on how the entries ended");
    }
  }
  return 0;
}
