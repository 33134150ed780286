// Shared pieces of the fuzz targets: in-memory runs of the codec and the framing around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/core.hpp"
#include "codec/framing.hpp"
#include "platform/streams.hpp"

namespace vorn::fuzzing {

inline const codec::method methods[] = {codec::method::normaluu, codec::method::quoteuu,
                                        codec::method::xx, codec::method::base64};
// Decoding also finds the method itself, for every file of the input.
inline const codec::method decodemethods[] = {codec::method::normaluu, codec::method::quoteuu,
                                              codec::method::xx, codec::method::base64,
                                              codec::method::none};

// How many bytes each read hands the text reader: varied so block boundaries fall anywhere.
inline size_t chunkfor(std::string_view data) {
  static const size_t chunks[] = {1, 3, 61, 62, 63, 4096, SIZE_MAX};
  return chunks[data.size() % (sizeof chunks / sizeof chunks[0])];
}

// What a decode run does with an encoded file, from the begin-line search to the end-line
// check, without touching the file system: nobegin, brokeoff, noend or done. Method none runs
// as the tool's -dc does: the method found for each file from its begin line and body, every
// file of the input in turn (a body that fits no method reads as brokeoff).
inline codec::status decodeinmemory(std::string_view file, codec::method m, std::string& bytes,
                                    size_t chunk, codec::isa set) {
  platform::infile in(file, chunk);
  // Small buffers: cheap to set up for every input, and their edges are met more often.
  platform::textin text(in, 1024);
  platform::outfile out(&bytes, 1024);
  const codec::form accept = m == codec::method::none ? codec::form::either : codec::formof(m);
  codec::beginline begin;
  if (!codec::findbeginline(text, begin, accept)) return codec::status::nobegin;
  do {
    (void)codec::localname(begin.name);
    codec::method used = m;
    if (used == codec::method::none)
      used = begin.which == codec::form::base64 ? codec::method::base64 : codec::detect(text);
    if (used == codec::method::none) return codec::status::brokeoff;
    const codec::result r = codec::decode(text, out, used, set);
    // A base64 body ends with its end line.
    if (r.code != codec::status::done) return r.code;  // every way out flushes out
    if (used != codec::method::base64 && !codec::checkendline(text)) return codec::status::noend;
  } while (m == codec::method::none && codec::findbeginline(text, begin, accept));
  return codec::status::done;  // out is flushed into bytes as it goes out of scope
}

inline std::string encodeinmemory(std::string_view bytes, codec::method m, codec::isa set) {
  std::string file = codec::formatbeginline(0644, "FUZZ", m);
  {
    platform::infile in(bytes);
    platform::outfile out(&file, 1024);
    (void)codec::encode(in, out, m, set);
  }
  return file + std::string(codec::endlinefor(m));
}

}  // namespace vorn::fuzzing
