// The yEnc body: data lines decoded straight from the slice while they are whole in it, every
// other line gathered first; the count and CRC-32 taken over each block decoded.
#include "codec/yencbody.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "codec/crc32.hpp"
#include "codec/yenc.hpp"

namespace vorn::codec {

namespace {

// How much of a line is kept: far beyond any line a poster writes (128 to 256 characters).
constexpr size_t linekeep = 64 * 1024;

// A keyword line ("=ybegin", "=ypart", "=yend"): a data line never starts so, as 'y' is
// no escaped character.
bool keyword(std::string_view l) {
  return l.size() >= 2 && l[0] == yencescape && l[1] == 'y';
}

}  // namespace

bool readybegin(std::string_view line, beginline& b, yencheader& h) {
  ybeginline y;
  if (parseybegin(line, y) != yencparse::ok) return false;
  b = {};
  b.mode = 0666;
  b.name = y.name;
  b.which = form::yenc;
  h = {y.size, y.part, y.total};
  return true;
}

void yencbody::reset() {
  header_ = {};
  line_.clear();
  overlong_ = false;
  damaged_ = false;
  pending_.clear();
  pendingat_ = 0;
  bytes_ = 0;
  crc_ = 0;
  from_ = to_ = 0;
  filecrc_.reset();
}

bool yencbody::part(partline& p) const {
  if (header_.part == 0 || !e_.started) return false;
  p = {};
  p.index = header_.part;
  p.count = header_.total;
  p.from = from_;
  p.to = to_;
  p.total = header_.size;
  p.m = method::yenc;
  p.name = e_.begin.name;
  return true;
}

void yencbody::begin(const yencheader& h) {
  reset();
  header_ = h;
  e_.started = h.part == 0;
}

inline void yencbody::count(const unsigned char* p, size_t n) {
  if (n == 0) return;  // p may be null: no room was given
  bytes_ += n;
  crc_ = crc32update(crc_, p, n);
}

// What was decoded and not yet written goes out as the room allows; true once all did.
bool yencbody::flush(outbuffer& out) {
  const size_t n = std::min(pending_.size() - pendingat_, room(out));
  if (n > 0) std::memcpy(out.data + out.pos, pending_.data() + pendingat_, n);
  out.pos += n;
  pendingat_ += n;
  if (pendingat_ < pending_.size()) return false;
  pending_.clear(), pendingat_ = 0;
  return true;
}

// Whole data lines of the slice, decoded into the output while it has room for a line as long
// as the text; the block written is counted at once. The kernel finds each line's end as it
// decodes. Returns the lines taken.
size_t yencbody::fulllines(slice& s, outbuffer& out) {
  const unsigned char* const start = reinterpret_cast<const unsigned char*>(out.data + out.pos);
  unsigned char* dst = reinterpret_cast<unsigned char*>(out.data + out.pos);
  size_t space = room(out), lines = 0;
  for (;;) {
    const auto* at = reinterpret_cast<const unsigned char*>(s.at());
    const size_t look = std::min(s.left(), space);
    // Neither character is a LF, so both stand in the line.
    if (look >= 2 && at[0] == yencescape && at[1] == 'y') break;
    const size_t dot = look >= 2 && at[0] == '.' && at[1] == '.' ? 1 : 0;
    size_t size = 0;
    const size_t nl = k_.yencdecodetoline(at + dot, look - dot, dst, size);
    if (nl == look - dot) break;  // not whole here, or damaged: the general path tells it
    dst += size, space -= size;
    s.pos += dot + nl + 1;
    ++lines;
  }
  const size_t n = static_cast<size_t>(dst - start);
  count(start, n);
  out.pos += n;
  text_.lineno += lines, e_.bodylines += lines;
  return lines;
}

step yencbody::read(slice& s, outbuffer& out) {
  for (;;) {
    if (!analyze_ && !flush(out)) return step::stop;
    if (damaged_) return e_.end(status::baddata, text_.lineno);
    if (e_.ended()) return step::go;
    // A part's lines before its =ypart line write nothing: it is read before there is room.
    if (!analyze_ && e_.started && room(out) < decoder::minroom) return step::stop;
    if (!analyze_ && e_.started && line_.empty() && !overlong_ && e_.prefix.empty() &&
        fulllines(s, out) > 0)
      continue;
    // The rest of a line, Ctrl-Z and all: no text mode here.
    const char* const at = s.at();
    const auto* nl = static_cast<const char*>(std::memchr(at, '\n', s.left()));
    const size_t seg = nl != nullptr ? static_cast<size_t>(nl - at) : s.left();
    const size_t keep = std::min(seg, linekeep - std::min(linekeep, line_.size()));
    line_.append(at, keep);
    overlong_ = overlong_ || keep < seg;
    s.pos += seg;
    if (nl == nullptr) return step::stop;
    ++s.pos;
    line(out);
    if (!text_.ahead.empty()) return unreadline(text_, e_);
  }
}

step yencbody::atendofinput(outbuffer& out) {
  if (!analyze_ && !flush(out)) return step::stop;
  if (damaged_) return e_.end(status::baddata, text_.lineno);
  if (e_.ended()) return step::go;
  if (line_.empty() && !overlong_) return e_.end(status::truncated, text_.lineno);
  line(out);
  if (!text_.ahead.empty()) return unreadline(text_, e_);
  if (!analyze_ && !flush(out)) return step::stop;
  if (damaged_) return e_.end(status::baddata, text_.lineno);
  return e_.ended() ? step::go : e_.end(status::truncated, text_.lineno);
}

// The gathered line, as the body goes.
void yencbody::line(outbuffer& out) {
  ++text_.lineno;
  std::string l = std::move(line_);
  line_.clear();
  const bool overlong = std::exchange(overlong_, false);
  text_.line.assign(l, 0, std::min(l.size(), beginlinekeep));
  text_.length = l.size();
  end_.follow(text_);
  text_.unquote(e_.prefix);
  if (!e_.prefix.empty()) l = text_.line;
  text_.clearline();
  if (overlong) {
    e_.end(status::baddata, text_.lineno);
    return;
  }
  if (keyword(l)) {
    std::string_view v(l);
    while (!v.empty() && v.back() == carriagereturn) v.remove_suffix(1);
    return endline(v);
  }
  // A part's data before its =ypart line: no place in the file to put it.
  if (!e_.started) {
    e_.end(status::baddata, text_.lineno);
    return;
  }
  ++e_.bodylines;
  const size_t before = pending_.size();
  pending_.resize(before + l.size());
  auto* dst = reinterpret_cast<unsigned char*>(pending_.data() + before);
  const yencdecoded d = yencdecodeline(l, dst, k_);
  pending_.resize(before + d.size);
  count(dst, d.size);
  if (analyze_) pending_.clear();
  // An escape with nothing after it: the line lost characters. The body ends once the bytes
  // before it are written.
  damaged_ = d.damage != yencdecoded::nodamage;
  if (!analyze_) (void)flush(out);
}

// A keyword line inside the body: =yend ends it, checked; =ypart stands after a part's
// header; another header means this body broke off, and it is the next entry's.
void yencbody::endline(std::string_view l) {
  ypartline p;
  if (!e_.started && parseypart(l, p) == yencparse::ok) {
    // Its place must be one a file in parts can have: part 1 from the first byte, the last
    // up to the file's end.
    from_ = p.begin - 1, to_ = p.end;
    const bool fits = header_.total != 0 && header_.part <= header_.total && to_ <= header_.size &&
                      (header_.part != 1 || from_ == 0) &&
                      (header_.part != header_.total || to_ == header_.size);
    if (!fits) {
      e_.end(status::baddata, text_.lineno);
      return;
    }
    e_.started = true;
    return;
  }
  if (!e_.started) {
    e_.end(status::baddata, text_.lineno);
    return;
  }
  yendline y;
  if (parseyend(l, y) != yencparse::ok) {
    beginline b;
    yencheader h;
    if (readybegin(l, b, h)) {
      text_.ahead = e_.prefix + std::string(l) + "\n";
      e_.end(status::truncated, text_.lineno);
      return;
    }
    e_.end(status::baddata, text_.lineno);
    return;
  }
  ++e_.bodylines;
  filecrc_ = y.crc32;
  const std::uint64_t size = header_.part != 0 ? to_ - from_ : header_.size;
  if (y.size != bytes_ || size != bytes_) {
    e_.end(status::badsize, text_.lineno);
    return;
  }
  // A part is checked against its own CRC; a whole file against the file's, or the part's
  // that some posters give it alone.
  const std::optional<std::uint32_t> want =
      header_.part != 0 ? y.pcrc32 : (y.crc32 ? y.crc32 : y.pcrc32);
  e_.end(want && *want != crc_ ? status::badcrc : status::done, text_.lineno);
}

}  // namespace vorn::codec
