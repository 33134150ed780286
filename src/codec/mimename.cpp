// Field values and names of MIME parts: parameters (RFC 2045), encoded words (RFC 2047),
// parameter continuations and charsets (RFC 2231), all decoded to UTF-8 within fixed bounds.
#include <algorithm>
#include <array>
#include <string>

#include "codec/core.hpp"
#include "codec/mime.hpp"

namespace vorn::codec::mime {

namespace {

// ASCII letters only, whatever the locale, so bytes of UTF-8 text pass unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool isspacechar(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isspacechar(s.front())) s.remove_prefix(1);
  while (!s.empty() && isspacechar(s.back())) s.remove_suffix(1);
  return s;
}

// Writes one to three bytes, so cp must be below 0x10000; Latin-1 bytes and the entries of
// cp1252high are. 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC.
void appendutf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// windows-1252 at 0x80..0x9F (where Latin-1 has control characters); 0 where it has none.
constexpr std::array<unsigned short, 32> cp1252high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

enum class charsetkind { unknown, asis, latin1, cp1252 };

// Whole names are compared, so a language suffix has to be cut off before the call.
charsetkind kindof(std::string_view charset) {
  const std::string c = lowered(charset);
  if (c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii") return charsetkind::asis;
  if (c == "iso-8859-1" || c == "iso8859-1" || c == "iso_8859-1" || c == "latin1" ||
      c == "latin-1" || c == "l1" || c == "cp819" || c == "ibm819")
    return charsetkind::latin1;
  if (c == "windows-1252" || c == "cp1252") return charsetkind::cp1252;
  return charsetkind::unknown;
}

// The bytes as UTF-8 under a known charset.
void convert(charsetkind k, std::string_view bytes, std::string& out) {
  // Callers turn charsetkind::unknown away first: here it would be read as Latin-1. Bytes under
  // asis are copied without a check that they form valid UTF-8.
  for (char ch : bytes) {
    const auto u = static_cast<unsigned char>(ch);
    if (k == charsetkind::asis || u < 0x80) {
      out += ch;
    } else if (k == charsetkind::cp1252 && u < 0xA0 && cp1252high[u - 0x80] != 0) {
      appendutf8(out, cp1252high[u - 0x80]);
    } else {
      // Latin-1 bytes are their own code points. The windows-1252 bytes without a character land
      // here too: 0x81 becomes C2 81.
      appendutf8(out, u);
    }
  }
}

// Base64 of an encoded word, "=" padding optional; false when it is not base64.
bool unbase64(std::string_view text, std::string& out) {
  // group collects six bits per character and have counts the characters in it. On failure out may
  // already hold some bytes, so the caller must drop it.
  unsigned group = 0, have = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    const char c = text[i];
    const unsigned v = untranslate(c, method::base64);
    // untranslate gives 0 both for "A" and for a character outside the alphabet, so "A" has to be
    // told apart by hand.
    if (v == 0 && c != 'A') return false;
    group = group << 6 | v;
    if (++have == 4) {
      // Four characters make 24 bits, and each cast keeps the low eight: "TWFu" is 19, 22, 5, 46,
      // so group is 0x4D616E and the bytes are "Man".
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = have = 0;
    }
  }
  for (; i < text.size(); ++i)
    if (text[i] != '=') return false;
  // One character left over holds six bits, too few for a byte.
  if (have == 1) return false;
  // Two characters hold 12 bits, of which the last four are filler: "TQ" gives 1232, and 1232 >> 4
  // is 77, "M". Three hold 18 bits, with two of filler.
  if (have == 2) out += static_cast<char>(group >> 4);
  if (have == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2);
  }
  return true;
}

// The "Q" encoding: "_" a space, "=XX" a byte.
bool unq(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=') {
      // Both digits must lie inside the text; an escape cut short fails the whole word.
      if (i + 2 >= text.size()) return false;
      const int hi = hexvalue(text[i + 1]), lo = hexvalue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

// The longest encoded word looked for: RFC 2047 allows 75 characters; so each "=?" costs a
// bounded look, whatever the field holds.
constexpr size_t longestword = 256;

// One encoded word starting at text[at] ("=?"): its end (after "?=") and its UTF-8, or npos.
size_t encodedword(std::string_view text, size_t at, std::string& out) {
  // The cut is at the far end only, so at and every position found below still count from the
  // start of the caller's text.
  text = text.substr(0, std::min(text.size(), at + longestword));
  const size_t q1 = text.find('?', at + 2);
  // The encoding is a single letter, so the next "?" must stand exactly two places after q1.
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?')
    return std::string_view::npos;
  // The search starts behind the "?" that follows the encoding letter. In "=?utf-8?q?=C3=A9?="
  // that "?" and the first "=" of the payload would otherwise pass for the end of the word.
  const size_t close = text.find("?=", q1 + 3);
  if (close == std::string_view::npos) return std::string_view::npos;
  std::string_view charset = text.substr(at + 2, q1 - at - 2);
  // RFC 2231 lets a language follow the charset: "utf-8*en".
  charset = charset.substr(0, charset.find('*'));
  const std::string_view payload = text.substr(q1 + 3, close - q1 - 3);
  for (char c : payload)
    if (isspacechar(c)) return std::string_view::npos;
  const charsetkind k = kindof(charset);
  if (k == charsetkind::unknown) return std::string_view::npos;
  // Decoded aside, so that a payload failing halfway leaves out untouched.
  std::string bytes;
  const char how = lower(text[q1 + 1]);
  if (!(how == 'b' ? unbase64(payload, bytes) : how == 'q' ? unq(payload, bytes) : false))
    return std::string_view::npos;
  convert(k, bytes, out);
  return close + 2;
}

}  // namespace

// After the token, each round skips to the next ";" and reads one parameter from there. Pieces
// without "=" or without a name are passed over and do not count towards maxparameters.
fieldvalue parsefield(std::string_view value) {
  fieldvalue f;
  size_t i = 0;
  while (i < value.size() && isspacechar(value[i])) ++i;
  const size_t tokenat = i;
  while (i < value.size() && value[i] != ';' && !isspacechar(value[i]) && value[i] != '(') ++i;
  f.token = lowered(value.substr(tokenat, i - tokenat));
  for (;;) {
    while (i < value.size() && value[i] != ';') {
      // A comment or stray text before the next parameter; a quoted string may hold ";".
      if (value[i] == '"') {
        // A backslash skips the character after it, so an escaped quote does not end the string.
        // As the last character it carries i past the end, which is why the tests on i use < and
        // >= rather than equality.
        for (++i; i < value.size() && value[i] != '"'; ++i)
          if (value[i] == '\\') ++i;
      }
      if (i < value.size()) ++i;
    }
    if (i >= value.size() || f.parameters.size() >= maxparameters) break;
    ++i;  // the ";"
    const size_t eq = value.find('=', i);
    const size_t semi = value.find(';', i);
    // The next "=" belongs to a later piece, so this one has no value. i already stands behind the
    // ";", so the next round moves on.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) continue;
    parameter p;
    p.name = lowered(trimmed(value.substr(i, eq - i)));
    i = eq + 1;
    while (i < value.size() && isspacechar(value[i])) ++i;
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // An escaped character is taken literally: \" adds a quote to the value and does not close
        // it. A backslash that ends the field is kept as itself.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        p.value += value[i];
      }
      if (i < value.size()) ++i;
    } else {
      // A token; names with blanks are often left unquoted, so it runs to the ";".
      const size_t end = std::min(value.find(';', i), value.size());
      // For "name=my file.txt ; x=y" the value is "my file.txt".
      p.value = trimmed(value.substr(i, end - i));
      i = end;
    }
    if (!p.name.empty()) f.parameters.push_back(std::move(p));
  }
  return f;
}

// Appends to out on success. The charset is checked before anything is written, which keeps out as
// it was on failure.
bool toutf8(std::string_view charset, std::string_view bytes, std::string& out) {
  const charsetkind k = kindof(charset);
  if (k == charsetkind::unknown) return false;
  convert(k, bytes, out);
  return true;
}

std::string decodewords(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 2) == "=?") {
      std::string word;
      const size_t end = encodedword(text, i, word);
      if (end != std::string_view::npos) {
        out += word;
        i = end;
        // Blanks between this word and the next encoded one are not text.
        size_t j = i;
        while (j < text.size() && isspacechar(text[j])) ++j;
        // The next word is decoded once just to see that it can be: only then do the blanks go.
        // Two good words "a" and "b" give "ab", but before plain text or a broken word the blank
        // stays. The result in next is dropped, as the next round decodes that word again.
        if (j > i && text.substr(j, 2) == "=?") {
          std::string next;
          if (encodedword(text, j, next) != std::string_view::npos) i = j;
        }
        continue;
      }
    }
    // After a failed "=?" just the "=" is copied, so a word starting further on is still found.
    out += text[i++];
  }
  return out;
}

// Sorts the matching parameters into plain, whole and numbered sections, then joins the bytes of
// the best form present and converts them once at the end. Where the same name comes twice, the
// later one counts.
std::string parametervalue(const std::vector<parameter>& ps, std::string_view base) {
  const std::string plainname(base), extended = plainname + "*";
  const parameter* plain = nullptr;
  const parameter* whole = nullptr;
  // The sections "base*N" and "base*N*", in order of N (as many as can be parameters).
  std::array<const parameter*, maxparameters> sections{};
  std::array<bool, maxparameters> encoded{};
  for (const parameter& p : ps) {
    if (p.name == plainname) {
      plain = &p;
    } else if (p.name == extended) {
      whole = &p;
    } else if (p.name.starts_with(extended)) {
      // For "filename*1*" n is "1*": the last star marks the section as percent-encoded, and the
      // number is 1.
      std::string_view n = std::string_view(p.name).substr(extended.size());
      const bool star = n.ends_with('*');
      if (star) n.remove_suffix(1);
      // Two digits reach every index of sections, and the limit keeps k small. A number with a
      // leading zero, such as "01", is refused, so it cannot stand in for section 1.
      if (n.empty() || n.size() > 2 || (n.size() > 1 && n[0] == '0')) continue;
      size_t k = 0;
      bool digits = true;
      for (char c : n)
        digits = digits && c >= '0' && c <= '9', k = k * 10 + static_cast<size_t>(c - '0');
      if (!digits || k >= sections.size()) continue;
      sections[k] = &p;
      encoded[k] = star;
    }
  }
  std::string charset, bytes;
  bool anyencoded = false;
  // Adds one value to bytes. With enc its %XX escapes are undone; with first as well, the charset
  // is split off its front.
  const auto take = [&](const parameter& p, bool enc, bool first) {
    std::string_view v = p.value;
    if (!enc) {
      bytes += v;
      return;
    }
    anyencoded = true;
    if (first) {
      // charset'language'text
      const size_t a = v.find('\''), b = a == std::string_view::npos ? a : v.find('\'', a + 1);
      // Without both quotes there is no charset prefix: the value is read whole and charset stays
      // empty.
      if (b != std::string_view::npos) {
        charset = v.substr(0, a);
        v.remove_prefix(b + 1);
      }
    }
    for (size_t i = 0; i < v.size(); ++i) {
      // A "%" without two hex digits after it is kept as written.
      const int hi = v[i] == '%' && i + 2 < v.size() ? hexvalue(v[i + 1]) : -1;
      const int lo = hi >= 0 ? hexvalue(v[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        bytes += v[i];
      }
    }
  };
  if (whole != nullptr) {
    take(*whole, true, true);
  } else if (sections[0] != nullptr) {
    // Stops at the first gap: with sections 0, 1 and 3, only 0 and 1 are joined.
    for (size_t k = 0; k < sections.size() && sections[k] != nullptr; ++k)
      take(*sections[k], encoded[k], k == 0);
  } else if (plain != nullptr) {
    // Encoded words are not allowed in a parameter, but mailers write them there.
    return decodewords(plain->value);
  } else {
    return {};
  }
  // Sections without a star name no charset, so their bytes are returned as they are.
  if (!anyencoded) return bytes;
  std::string out;
  // Converting the joined bytes, not each section, keeps a character whole when its bytes are
  // split between two sections.
  if (charset.empty() || !toutf8(charset, bytes, out)) {
    // A charset we cannot read: the bytes outside ASCII stay percent-encoded.
    static const char hex[] = "0123456789ABCDEF";
    out.clear();
    for (char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      // Escapes of ASCII characters stay decoded: under an unknown charset "%20%E9" comes out as a
      // space followed by "%E9".
      if (u < 0x80) {
        out += c;
      } else {
        out += '%';
        out += hex[u >> 4];
        out += hex[u & 15];
      }
    }
  }
  return out;
}

}  // namespace vorn::codec::mime
