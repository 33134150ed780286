// The codec over the platform streams: what the driver and the memory functions of the public
// header run on. Nothing here prints or ends the process; every function returns how it went.
#pragma once

#include <cstddef>

#include "platform/streams.hpp"
#include "vorn/codec.hpp"

namespace vorn::codec {

// Writes to dst the four characters of the bytes b[0..2]: b0>>2, (b0<<4 & 0x30)|(b1>>4),
// (b1<<2 & 0x3C)|(b2>>6), b2 & 0x3F.
void outsplit(const unsigned char* b, char* dst, method m);

// Reads bytes into buf until n are read or the input ends; returns the number read.
size_t freadn(platform::infile& in, char* buf, size_t n);

// Writes the whole body for the bytes of `in` (see encodebody). Returns done, inputfailed
// when a read failed (the body then ends early, with its zero-count line), or outputfailed as
// soon as a write failed (the streams hold the system's error).
status encode(platform::infile& in, platform::outfile& out, method m, isa set = bestisa());

// With A..D the values of four[0..3]: writes b0 = A<<2|B>>4, b1 = B<<4|C>>2, b2 = C<<6|D,
// each kept to 8 bits, as many of them as count asks for (up to 3). Returns how many.
size_t insplit(const char* four, char* dst, unsigned count, method m);

// Decodes body lines from `in` into `out` up to and including the zero-count line, leaving
// `in` just after it (see decodebody). Returns done; brokeoff when the input ends or a read
// fails first (in.source().failed() tells which); outputfailed as soon as a write failed.
// Under base64 up to and including the end line: done, brokeoff (bad data), noend (the input
// ended or a read failed first) or outputfailed.
result decode(platform::textin& in, platform::outfile& out, method m, isa set = bestisa());

// Finds the method of the body at the front of `in` (see detectbody) without consuming it.
method detect(platform::textin& in);

// Tells the method of a body from its first line and reads on to its zero-count line (see
// analyzebody), leaving `in` just after it. For the base64 form, reads on to just after its
// end line.
analysis analyze(platform::textin& in, form which = form::uu);

// The first character of a line as the decoder sees it: a line that is only a newline starts
// with that newline.
inline char firstchar(const platform::textline& line) {
  return line.head.empty() ? '\n' : line.head[0];
}

// The blanks of the formats: space and tab (around begin-line fields, inside base64 lines).
inline bool isblankchar(char c) {
  return c == ' ' || c == '\t';
}

// The count a body line gives. Under UU an empty line is the zero-count line whose space a
// mail system stripped; read as its newline it would count 42 and add junk.
inline unsigned countof(const platform::textline& line, method m) {
  if (line.length == 0 && m != method::xx) return 0;
  return untranslate(firstchar(line), m);
}

}  // namespace vorn::codec
