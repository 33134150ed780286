// Mail built by hand after RFC 2045 and 2046, for the tests of MIME parts: header blocks,
// base64 bodies of any line width, multiparts and their boundaries.
#pragma once

#include <string>
#include <vector>

#include "bytes.hpp"

namespace vorn::testing::mail {

// RFC 4648 base64 of `bytes` in lines of `width` characters, each ending in a newline.
inline std::string base64(const std::string& bytes, size_t width = 76) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k)
      v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) flat += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63u] : '=';
  }
  std::string text;
  for (size_t i = 0; i < flat.size(); i += width) text += flat.substr(i, width) + "\n";
  return text;
}

// Quoted-printable of a text (RFC 2045 6.7): "=" and bytes outside printable ASCII as "=XX", a
// blank ending a line as well, lines cut by soft line breaks after at most `width` characters
// of the text, each escape whole.
inline std::string quotedprintable(const std::string& text, size_t width = 73) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out, line;
  size_t taken = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += line + "\n";
      line.clear(), taken = 0;
      continue;
    }
    if (taken == width) {
      out += line + "=\n";
      line.clear(), taken = 0;
    }
    const bool blankatend =
        (c == ' ' || c == '\t') && (i + 1 == text.size() || text[i + 1] == '\n');
    if (c == '=' || c < 0x20 || c >= 0x7F || blankatend) {
      line += '=';
      line += hex[c >> 4];
      line += hex[c & 15];
    } else {
      line += static_cast<char>(c);
    }
    ++taken;
  }
  return out + line;
}

// A part: its header lines (each ending in a newline), the empty line, its body.
inline std::string part(const std::string& headers, const std::string& body) {
  return headers + "\n" + body;
}

// An attachment part of this type whose body is `bytes` in base64.
inline std::string attachment(const std::string& type, const std::string& namefields,
                              const std::string& bytes, size_t width = 76) {
  return part("Content-Type: " + type + namefields + "\nContent-Transfer-Encoding: base64\n",
              base64(bytes, width));
}

inline std::string textpart(const std::string& text) {
  return part("Content-Type: text/plain; charset=us-ascii\n", text);
}

// A multipart body: a preamble, each part after its delimiter line, the closing delimiter and
// an epilogue (RFC 2046, 5.1.1).
inline std::string multipart(const std::string& boundary, const std::vector<std::string>& parts,
                             bool closed = true) {
  std::string text = "This is a multi-part message in MIME format.\n";
  for (const std::string& p : parts) text += "--" + boundary + "\n" + p;
  if (closed) text += "--" + boundary + "--\nepilogue\n";
  return text;
}

inline std::string message(const std::string& type, const std::string& body) {
  return "From: sender@example.org\nTo: someone@example.org\nSubject: files\n"
         "MIME-Version: 1.0\nContent-Type: " +
         type + "\n\n" + body;
}

inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace vorn::testing::mail
