#include "codec/yenc.hpp"

#include <algorithm>

#include "codec/yencsteps.hpp"

namespace vorn::codec {

namespace {

using yencsteps::critical;
using yencsteps::escapeoffset;
using yencsteps::offset;

// A tab or a space, asked of a line's char and of an encoded byte alike.
constexpr bool blank(int c) {
  return c == '\t' || c == ' ';
}

// The characters of one call, and the column they have reached.
struct linewriter {
  char* out;
  unsigned line;
  unsigned column;

  void put(unsigned char c, bool escaped) {
    if (escaped) {
      *out++ = yencescape;
      *out++ = static_cast<char>(c + escapeoffset);
      column += 2;
    } else {
      *out++ = static_cast<char>(c);
      ++column;
    }
    if (column >= line) {
      *out++ = '\n';
      column = 0;
    }
  }

  // A plain character here fills the line.
  bool atlastcolumn() const { return column + 1 >= line; }

  // The exact path for one byte; endsbody: nothing follows it.
  void putbyte(unsigned char b, bool endsbody) {
    const auto c = static_cast<unsigned char>(b + offset);
    const bool first = column == 0;
    const bool lastone = endsbody || atlastcolumn();
    put(c, critical(c) || (blank(c) && (first || lastone)) || (c == '.' && first));
  }
};

}  // namespace

size_t yencencodebound(size_t n, unsigned line) noexcept {
  const size_t chars = 2 * (n + 1);
  return chars + chars / std::max(line, 1u) + 1;
}

size_t yencencode(yencencoder& enc, const unsigned char* src, size_t n, char* dst, bool last,
                  isa set) noexcept {
  return yencencode(enc, src, n, dst, last, kernelsfor(set));
}

size_t yencencode(yencencoder& enc, const unsigned char* src, size_t n, char* dst, bool last,
                  const kernels& k) noexcept {
  linewriter w{dst, std::max(enc.line, 1u), enc.column};
  if (enc.held >= 0) {
    if (n == 0 && !last) return 0;
    w.putbyte(static_cast<unsigned char>(enc.held), n == 0);
    enc.held = -1;
  }
  size_t i = 0;
  while (i < n) {
    // The kernel takes the bytes that land before the last column, short of the slice's last
    // byte; an escape it begins in the column before the last fills the line.
    if (w.column != 0 && !w.atlastcolumn() && i + 1 < n) {
      size_t written = 0;
      i += k.yencencoderun(src + i, n - 1 - i, w.out, w.line - 1 - w.column, written);
      w.out += written;
      w.column += static_cast<unsigned>(written);
      if (w.column >= w.line) {
        *w.out++ = '\n';
        w.column = 0;
      }
      continue;
    }
    if (i + 1 == n && !last && w.column != 0 && !w.atlastcolumn() &&
        blank(static_cast<unsigned char>(src[i] + offset))) {
      enc.held = src[i];
      break;
    }
    w.putbyte(src[i], last && i + 1 == n);
    ++i;
  }
  if (last && w.column != 0) {
    *w.out++ = '\n';
    w.column = 0;
  }
  enc.column = w.column;
  return static_cast<size_t>(w.out - dst);
}

yencdecoded yencdecodeline(std::string_view line, unsigned char* dst, isa set) noexcept {
  return yencdecodeline(line, dst, kernelsfor(set));
}

yencdecoded yencdecodeline(std::string_view line, unsigned char* dst, const kernels& k) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  const size_t dot = n >= 2 && s[0] == '.' && s[1] == '.' ? 1 : 0;
  yencdecoded d = k.yencdecodeline(s + dot, n - dot, dst);
  if (d.damage != yencdecoded::nodamage) d.damage += dot;
  return d;
}

// ---- Keyword lines ---------------------------------------------------------------------------

namespace {

constexpr std::uint64_t maxoffset = (std::uint64_t{1} << 62) - 1;
constexpr std::uint64_t maxcount = 0xFFFFFFFFu;

std::string_view trimmedend(std::string_view s) {
  while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string_view trimmed(std::string_view s) {
  s = trimmedend(s);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

// The fields of a keyword line, one "key=value" at a time; what a parse found so far.
class fieldreader {
 public:
  fieldreader(std::string_view line, std::string_view keyword) {
    line = trimmedend(line);
    if (line.substr(0, keyword.size()) != keyword) return;
    rest_ = line.substr(keyword.size());
    iskeyword_ = rest_.empty() || blank(rest_.front());
  }

  bool iskeyword() const { return iskeyword_; }

  // The next field, false at the end. A field without '=' is malformed and passed over.
  bool next(std::string_view& key, std::string_view& value) {
    for (;;) {
      while (!rest_.empty() && blank(rest_.front())) rest_.remove_prefix(1);
      if (rest_.empty()) return false;
      size_t end = 0;
      while (end < rest_.size() && !blank(rest_[end])) ++end;
      const std::string_view field = rest_.substr(0, end);
      const size_t eq = field.find('=');
      if (eq == std::string_view::npos || eq == 0) {
        fail(yencparse::malformed);
        rest_.remove_prefix(end);
        continue;
      }
      key = field.substr(0, eq);
      value = field.substr(eq + 1);
      afterkey_ = rest_.substr(eq + 1);
      rest_.remove_prefix(end);
      return true;
    }
  }

  // Everything after the last key's '=', to the end of the line; no fields follow it.
  std::string_view takerest() {
    rest_ = {};
    return trimmed(afterkey_);
  }

  void fail(yencparse why) {
    if (failure_ == yencparse::ok) failure_ = why;
  }

  // A number from 0 to max into out, the first time key is seen.
  void number(std::string_view value, std::uint64_t max, bool& seen, std::uint64_t& out) {
    if (seen) return fail(yencparse::malformed);
    seen = true;
    if (value.empty()) return fail(yencparse::malformed);
    std::uint64_t v = 0;
    bool over = false;
    for (char c : value) {
      if (c < '0' || c > '9') return fail(yencparse::malformed);
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (v > (max - d) / 10) over = true;
      if (!over) v = v * 10 + d;
    }
    if (over) return fail(yencparse::range);
    out = v;
  }

  void count(std::string_view value, bool& seen, std::uint32_t& out) {
    std::uint64_t v = 0;
    const bool before = seen;
    number(value, maxcount, seen, v);
    if (before) return;
    if (v == 0) fail(yencparse::range);
    out = static_cast<std::uint32_t>(v);
  }

  void hex(std::string_view value, std::optional<std::uint32_t>& out) {
    if (out) return fail(yencparse::malformed);
    out = 0;
    if (value.empty()) return fail(yencparse::malformed);
    std::uint32_t v = 0;
    for (char c : value) {
      unsigned d;
      if (c >= '0' && c <= '9')
        d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<unsigned>(c - 'A' + 10);
      else
        return fail(yencparse::malformed);
      v = v << 4 | d;
    }
    if (value.size() > 8) return fail(yencparse::range);
    out = v;
  }

  // What the line comes to once every field is read, with what was read put into out when it
  // is ok: a needed keyword missing outweighs anything wrong with the others.
  template <class T>
  yencparse verdict(bool complete, const T& read, T& out) const {
    if (!iskeyword_) return yencparse::other;
    if (!complete) return yencparse::missing;
    if (failure_ == yencparse::ok) out = read;
    return failure_;
  }

 private:
  std::string_view rest_, afterkey_;
  bool iskeyword_ = false;
  yencparse failure_ = yencparse::ok;
};

}  // namespace

yencparse parseybegin(std::string_view line, ybeginline& out) noexcept {
  fieldreader r(line, "=ybegin");
  if (!r.iskeyword()) return yencparse::other;
  ybeginline b;
  bool part = false, total = false, length = false, size = false;
  std::string_view key, value;
  while (r.next(key, value)) {
    if (key == "name") {
      b.name = r.takerest();
      break;
    }
    if (key == "part") {
      r.count(value, part, b.part);
    } else if (key == "total") {
      r.count(value, total, b.total);
    } else if (key == "line") {
      r.count(value, length, b.line);
    } else if (key == "size") {
      r.number(value, maxoffset, size, b.size);
    }
  }
  if (part && total && b.part > b.total) r.fail(yencparse::range);
  return r.verdict(length && size && !b.name.empty(), b, out);
}

yencparse parseypart(std::string_view line, ypartline& out) noexcept {
  fieldreader r(line, "=ypart");
  if (!r.iskeyword()) return yencparse::other;
  ypartline p;
  bool begin = false, end = false;
  std::string_view key, value;
  while (r.next(key, value)) {
    if (key == "begin")
      r.number(value, maxoffset, begin, p.begin);
    else if (key == "end")
      r.number(value, maxoffset, end, p.end);
  }
  if (begin && end && (p.begin == 0 || p.end < p.begin)) r.fail(yencparse::range);
  return r.verdict(begin && end, p, out);
}

yencparse parseyend(std::string_view line, yendline& out) noexcept {
  fieldreader r(line, "=yend");
  if (!r.iskeyword()) return yencparse::other;
  yendline e;
  bool size = false, part = false, total = false;
  std::string_view key, value;
  while (r.next(key, value)) {
    if (key == "size")
      r.number(value, maxoffset, size, e.size);
    else if (key == "part")
      r.count(value, part, e.part);
    else if (key == "total")
      r.count(value, total, e.total);
    else if (key == "pcrc32")
      r.hex(value, e.pcrc32);
    else if (key == "crc32")
      r.hex(value, e.crc32);
  }
  if (part && total && e.part > e.total) r.fail(yencparse::range);
  return r.verdict(size, e, out);
}

namespace {

void addnumber(std::string& s, std::string_view key, std::uint64_t v) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  s += key;
  while (n > 0) s += digits[--n];
}

void addhex(std::string& s, std::string_view key, std::uint32_t v) {
  s += key;
  for (int shift = 28; shift >= 0; shift -= 4) s += "0123456789abcdef"[(v >> shift) & 0xFu];
}

}  // namespace

std::string formatybegin(const ybeginline& b) {
  std::string s = "=ybegin";
  if (b.part != 0) {
    addnumber(s, " part=", b.part);
    if (b.total != 0) addnumber(s, " total=", b.total);
  }
  addnumber(s, " line=", b.line);
  addnumber(s, " size=", b.size);
  s += " name=";
  s += b.name;
  s += '\n';
  return s;
}

std::string formatypart(const ypartline& p) {
  std::string s = "=ypart";
  addnumber(s, " begin=", p.begin);
  addnumber(s, " end=", p.end);
  s += '\n';
  return s;
}

std::string formatyend(const yendline& e) {
  std::string s = "=yend";
  addnumber(s, " size=", e.size);
  if (e.part != 0) addnumber(s, " part=", e.part);
  if (e.total != 0) addnumber(s, " total=", e.total);
  if (e.pcrc32) addhex(s, " pcrc32=", *e.pcrc32);
  if (e.crc32) addhex(s, " crc32=", *e.crc32);
  s += '\n';
  return s;
}

}  // namespace vorn::codec
