// Full-line kernels: the fast paths for lines of 45 bytes, one set per instruction set, and the
// runs of the yEnc body. Every set gives byte-identical results; anything that is not a full,
// well-formed line is left to the exact general path. Internal to the codec.
#pragma once

#include <cstddef>

#include "codec/core.hpp"

namespace vorn::codec {

struct yencdecoded;

// How far the kernels may read past the last line they are given, and write past the last
// line they produce; callers keep that much slack in their buffers.
inline constexpr size_t kernelreadslack = 16;
inline constexpr size_t kernelwriteslack = 16;

struct kernels {
  // Encodes `lines` full lines of 45 bytes at src into lines of 62 characters at dst.
  void (*encodelines)(const unsigned char* src, size_t lines, char* dst, method m);
  // Decodes up to maxlines full lines (count 45, 60 data characters, newline; 62 bytes each)
  // at src into 45 bytes each at dst; stops at the first line of another shape, or with a byte
  // below 0x20 or from 0x80 on among its characters, and returns how many lines it decoded.
  // So no line it takes holds a carriage return or a Ctrl-Z: src may be text as read, before
  // text mode.
  size_t (*decodelines)(const unsigned char* src, size_t maxlines, char* dst, method m);
  // Encodes `lines` full base64 lines of 57 bytes at src into lines of 77 characters at dst.
  void (*encodebase64lines)(const unsigned char* src, size_t lines, char* dst);
  // Decodes up to maxlines full base64 lines (76 characters of the alphabet, newline; 77
  // bytes each) at src into 57 bytes each at dst; stops at the first line of another shape
  // or holding any other character ("=" included) and returns how many lines it decoded.
  size_t (*decodebase64lines)(const unsigned char* src, size_t maxlines, char* dst);

  // yEnc; the exact path in yenc.cpp does the edges of lines.
  // Encodes bytes of src[0..n) while fewer than room characters stand at dst, escaping NUL,
  // LF, CR and '=' only; written (characters already at dst on the way in) counts them and may
  // end at room + 1, an escape begun at room - 1. Returns the bytes taken. dst holds written +
  // 2n characters: the kernel may write there past what it reports.
  size_t (*yencencoderun)(const unsigned char* src, size_t n, char* dst, size_t room,
                          size_t& written);
  // yencdecodeline without the doubled dot: src[0..n) into dst, which holds n bytes.
  yencdecoded (*yencdecodeline)(const unsigned char* src, size_t n, unsigned char* dst);
  // The data line that starts at src and ends with the first LF in src[0..n), the doubled dot
  // already passed over: decoded into dst, which holds n bytes, as yencdecodeline decodes the
  // line without its LF. Returns the index of that LF with the bytes written in size; returns
  // n, size unset, when src[0..n) holds no LF or the line is damaged (an '=' before a CR or LF),
  // which is left to the exact path. dst past size may be written either way.
  size_t (*yencdecodetoline)(const unsigned char* src, size_t n, unsigned char* dst, size_t& size);
};

extern const kernels scalarkernels;
#if defined(__x86_64__)
extern const kernels ssse3kernels;
extern const kernels avx2kernels;
#endif

// The kernels of an instruction set; scalar for a set this processor does not support.
const kernels& kernelsfor(isa set) noexcept;

}  // namespace vorn::codec
