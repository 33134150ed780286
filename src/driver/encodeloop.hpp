// The one loop of every encode: a block of bytes from the input, through the encoder, its text
// to a sink; then the encoder's last lines. The plain encode's sink is its one output, the split
// encode's cuts the text at the parts' boundaries.
#pragma once

#include <cstddef>

#include "vorn/codec.hpp"

namespace vorn::driver {

// Source: size_t next(char* block, size_t size, bool& more) reads the next block (more: false
// after the last); void ended() ends the run when the input failed or changed meanwhile.
// Sink: codec::outbuffer room() gives room of at least codec::encoder::minroom;
// void written(const codec::outbuffer&) takes the text written there.
template <class Source, class Sink>
void encodeall(codec::encoder& enc, Source& in, char* block, size_t blocksize, Sink& out) {
  for (bool more = true; more;) {
    codec::inbuffer bytes{block, in.next(block, blocksize, more), 0};
    while (bytes.pos < bytes.size) {
      codec::outbuffer text = out.room();
      enc.encode(bytes, text);
      out.written(text);
    }
  }
  in.ended();
  for (bool done = false; !done;) {
    codec::outbuffer text = out.room();
    done = enc.finish(text);
    out.written(text);
  }
}

}  // namespace vorn::driver
