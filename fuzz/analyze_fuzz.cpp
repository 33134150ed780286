// Arbitrary bytes as an encoded file, through the analysis the tool's -a runs on its first
// entry: the statuses must fit what was found, and every instruction set, every way of
// feeding the input, the file in text mode and the one-shot analyzefile must agree.
#include <optional>

#include "fuzzing.hpp"

namespace {

using namespace vorn;
using codec::method;
using codec::status;
using fuzzing::check;

void checkanalysis(const fuzzing::decoded& r) {
  check(r.entries.size() == 1, "an analysis reads one entry");
  check(r.bytes.empty(), "an analysis wrote bytes");
  const fuzzing::entry& e = r.entries.front();
  if (e.code == status::nobegin) {
    check(!e.inbody && e.found == method::none, "nobegin inside a body");
    return;
  }
  // Only a body whose method cannot be found is never read.
  check(e.inbody == (e.code != status::toosmall), "a begin line and no body");
  if (e.which == codec::form::base64) {
    check(e.found == method::base64, "the base64 form read as another");
    check(e.code == status::done || e.code == status::truncated, "a base64 status");
    return;
  }
  switch (e.code) {
    case status::done:
    case status::noendline:
    case status::truncated:
    case status::baddata:
      // The method is found as the decode finds it, before any body line is read.
      check(e.found == method::normaluu || e.found == method::xx, "a UU body's method");
      break;
    case status::toosmall:
      check(e.found == method::none && e.bodylines == 0, "toosmall past the first line");
      break;
    default: check(false, "a status an analysis never ends with");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = fuzzing::textmode(file);
  std::optional<fuzzing::decoded> first;
  for (codec::isa set : codec::supportedisas()) {
    const fuzzing::run how = fuzzing::analyzing(set);
    fuzzing::prng r(file);
    const fuzzing::decoded whole = fuzzing::decodestrings({file}, how);
    checkanalysis(whole);
    check(fuzzing::decodestrings(fuzzing::cut(file, fuzzing::chunkfor(file)), how) == whole,
          "slices of one size");
    check(fuzzing::decodestrings(fuzzing::randomcut(file, r), how) == whole, "random slices");
    check(fuzzing::decodebuffers(fuzzing::randomcut(file, r), how, r) == whole,
          "buffers with no room");
    check(fuzzing::decodestrings({cleaned}, how) == whole, "the file in text mode");
    if (!first) first = whole;
    check(whole == *first, "instruction sets disagree");
  }
  codec::beginline begin;
  const codec::analysis one = codec::analyzefile(file, begin);
  const fuzzing::entry& e = first->entries.front();
  check(one.found == e.found && one.code == e.code && one.lines == e.bodylines,
        "analyzefile's result");
  if (one.code != status::nobegin)
    check(begin.mode == e.mode && begin.name == e.name && begin.truncated == e.truncated &&
              begin.which == e.which && begin.mime == e.mime,
          "analyzefile's begin line");
  return 0;
}
