// Shared pieces of the fuzz targets: in-memory runs of the codec and the framing around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec.hpp"
#include "codec/framing.hpp"
#include "platform/streams.hpp"

namespace vorn::fuzzing {

inline const codec::method methods[] = {codec::method::normaluu, codec::method::quoteuu,
                                        codec::method::xx, codec::method::base64};

// How many bytes each read hands the text reader: varied so block boundaries fall anywhere.
inline size_t chunkfor(std::string_view data) {
  static const size_t chunks[] = {1, 3, 61, 62, 63, 4096, SIZE_MAX};
  return chunks[data.size() % (sizeof chunks / sizeof chunks[0])];
}

// What a decode run does with an encoded file, from the begin-line search to the end-line
// check, without touching the file system: nobegin, brokeoff, noend or done.
inline codec::status decodeinmemory(std::string_view file, codec::method m, std::string& bytes,
                                    size_t chunk, codec::isa set) {
  platform::infile in(file, chunk);
  // Small buffers: cheap to set up for every input, and their edges are met more often.
  platform::textin text(in, 1024);
  platform::outfile out(&bytes, 1024);
  codec::beginline begin;
  if (!codec::findbeginline(text, begin, codec::formof(m))) return codec::status::nobegin;
  (void)codec::localname(begin.name);
  const codec::result r = codec::decode(text, out, m, set);
  out.close();
  // A base64 body ends with its end line.
  if (r.code != codec::status::done || m == codec::method::base64) return r.code;
  return codec::checkendline(text) ? codec::status::done : codec::status::noend;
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
