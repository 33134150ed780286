#include "codec/parts.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codec/base64.hpp"
#include "codec/core.hpp"
#include "codec/cpufeatures.hpp"
#include "codec/methods.hpp"

namespace vorn::codec {

namespace {

std::string_view wordfor(method m) {
  const methodnames* n = namesof(m);
  return n != nullptr ? n->partword : namesof(method::normaluu)->partword;
}

std::uint64_t digitsof(std::uint64_t v) {
  std::uint64_t n = 1;
  while (v >= 10) v /= 10, ++n;
  return n;
}

constexpr size_t candidatelimit = partlinelimit;

}  // namespace

std::string formatpartline(const partline& p) {
  std::string line(partmarker);
  line += std::to_string(p.index) + " of " + std::to_string(p.count) + ", bytes " +
          std::to_string(p.from) + " to " + std::to_string(p.to) + " of " +
          std::to_string(p.total) + ", ";
  line += wordfor(p.m);
  line += ": ";
  line += p.name;
  line += '\n';
  return line;
}

partkind parsepartline(std::string_view line, partline& out) {
  if (!line.starts_with(partmarker)) return partkind::no;
  std::string_view t = line.substr(partmarker.size());
  const auto number = [&t](std::uint64_t& v) {
    size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
    // Exact: no leading zeros, and few enough digits that the value cannot overflow.
    if (n == 0 || n > 18 || (n > 1 && t[0] == '0')) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + static_cast<std::uint64_t>(t[i] - '0');
    t.remove_prefix(n);
    return true;
  };
  const auto word = [&t](std::string_view w) {
    if (!t.starts_with(w)) return false;
    t.remove_prefix(w.size());
    return true;
  };
  partline p;
  if (!number(p.index) || !word(" of ") || !number(p.count) || !word(", bytes ") ||
      !number(p.from) || !word(" to ") || !number(p.to) || !word(" of ") || !number(p.total) ||
      !word(", "))
    return partkind::damaged;
  bool known = false;
  for (const methodnames& w : methodtable) {
    if (!t.starts_with(w.partword)) continue;
    const std::string_view after = t.substr(w.partword.size());
    // An empty name leaves the line ending in ": ", whose blank mail may strip.
    if (after.starts_with(": ") || after == ":") {
      p.m = w.m;
      t.remove_prefix(std::min(t.size(), w.partword.size() + 2));
      known = true;
      break;
    }
  }
  if (!known) return partkind::damaged;
  while (!t.empty() && isblankchar(t.back())) t.remove_suffix(1);
  p.name = t;
  // The numbers are outside input: only those a plan can give are taken.
  if (p.index == 0 || p.index > p.count || p.from > p.to || p.to > p.total ||
      (p.index == 1 && p.from != 0) || (p.index == p.count && p.to != p.total) ||
      (p.index > 1 && p.from == 0 && p.total > 0))
    return partkind::damaged;
  out = std::move(p);
  return partkind::yes;
}

// --- Numbered postings -----------------------------------------------------------------------

namespace {

bool isdigitchar(char c) {
  return c >= '0' && c <= '9';
}
bool isalnumchar(char c) {
  return isdigitchar(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// `word` (lower case) at t[at], in any case.
bool wordat(std::string_view t, size_t at, std::string_view word) {
  return at <= t.size() && startswithnocase(t.substr(at), word);
}
size_t blanksat(std::string_view t, size_t at) {
  while (at < t.size() && isblankchar(t[at])) ++at;
  return at;
}
// A number of up to 9 digits at t[at]; where it ends, or npos.
size_t numberat(std::string_view t, size_t at, std::uint64_t& v) {
  size_t n = at;
  v = 0;
  while (n < t.size() && isdigitchar(t[n]) && n - at < 9)
    v = v * 10 + static_cast<std::uint64_t>(t[n++] - '0');
  if (n == at || (n < t.size() && isdigitchar(t[n]))) return std::string_view::npos;
  return n;
}

// A piece's number in t from `at`: "N/M" (blanks around the slash allowed), or "part N of M"
// and "part N/M" when `part` (at says where "part" starts). Where the number ends, or npos.
size_t pieceat(std::string_view t, size_t at, bool part, std::uint64_t& index,
               std::uint64_t& count) {
  if (part) {
    if (!wordat(t, at, "part")) return std::string_view::npos;
    const size_t after = blanksat(t, at + 4);
    if (after == at + 4) return std::string_view::npos;
    at = after;
  }
  size_t n = numberat(t, at, index);
  if (n == std::string_view::npos) return n;
  const size_t b = blanksat(t, n);
  if (b < t.size() && t[b] == '/') {
    n = numberat(t, blanksat(t, b + 1), count);
  } else if (part && b > n && wordat(t, b, "of") && blanksat(t, b + 2) > b + 2) {
    n = numberat(t, blanksat(t, b + 2), count);
  } else {
    return std::string_view::npos;
  }
  if (n == std::string_view::npos || count < 1 || index < 1 || index > count)
    return std::string_view::npos;
  return n;
}

// What is left of a subject around its number, without the blanks and separators that stood
// next to it.
std::string_view trimmed(std::string_view t) {
  const auto sep = [](char c) {
    return isblankchar(c) || c == '-' || c == ':' || c == ',' || c == ';' || c == '_';
  };
  while (!t.empty() && sep(t.front())) t.remove_prefix(1);
  while (!t.empty() && sep(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace

bool parsepostingsubject(std::string_view line, partline& out) {
  if (!wordat(line, 0, "subject:")) return false;
  const std::string_view v = line.substr(8);
  // The last number in the value is the piece's: a name may hold numbers of its own.
  size_t from = std::string_view::npos, to = 0;
  std::uint64_t index = 0, count = 0;
  for (size_t at = 0; at < v.size(); ++at) {
    const char c = v[at];
    const bool wordstart = at == 0 || !isalnumchar(v[at - 1]);
    size_t end = std::string_view::npos;
    std::uint64_t i = 0, n = 0;
    if (c == '(' || c == '[') {
      const size_t e = pieceat(v, blanksat(v, at + 1), false, i, n);
      const size_t close = e == std::string_view::npos ? e : blanksat(v, e);
      if (close < v.size() && v[close] == (c == '(' ? ')' : ']')) end = close + 1;
    } else if (wordstart && (c == 'p' || c == 'P')) {
      end = pieceat(v, at, true, i, n);
    } else if (wordstart && isdigitchar(c) && (at == 0 || v[at - 1] != '/')) {
      end = pieceat(v, at, false, i, n);
      // A date or a path is no piece's number.
      if (end != std::string_view::npos && end < v.size() && (v[end] == '/' || isalnumchar(v[end])))
        end = std::string_view::npos;
    }
    if (end == std::string_view::npos) continue;
    from = at, to = end, index = i, count = n;
    at = end - 1;
  }
  // "[1/3] beach.jpg (1/1)": the last number counts the pieces, and one is no posting.
  if (from == std::string_view::npos || count < 2) return false;
  std::string_view left = trimmed(v.substr(0, from));
  // "NAME - part 2/5": the word belongs to the number.
  if (left.size() >= 4 && wordat(left, left.size() - 4, "part") &&
      (left.size() == 4 || !isalnumchar(left[left.size() - 5])))
    left = trimmed(left.substr(0, left.size() - 4));
  const std::string_view right = trimmed(v.substr(to));
  partline p;
  p.index = index;
  p.count = count;
  p.posting = true;
  p.name = std::string(left) + (left.empty() || right.empty() ? "" : " ") + std::string(right);
  out = std::move(p);
  return true;
}

bool parsepostinggapline(std::string_view line, partline& out) {
  const auto deco = [](char c) {
    return isblankchar(c) || c == '-' || c == '=' || c == '*' || c == '#' || c == '_' || c == '<' ||
           c == '>' || c == '~';
  };
  std::string_view t = line;
  while (!t.empty() && deco(t.front())) t.remove_prefix(1);
  while (!t.empty() && deco(t.back())) t.remove_suffix(1);
  if (wordat(t, 0, "cut here")) {
    t.remove_prefix(8);
    while (!t.empty() && (deco(t.front()) || t.front() == ':' || t.front() == ','))
      t.remove_prefix(1);
  }
  std::uint64_t index = 0, count = 0;
  if (pieceat(t, 0, true, index, count) != t.size() || count < 2) return false;
  partline p;
  p.index = index;
  p.count = count;
  p.posting = true;
  out = std::move(p);
  return true;
}

// --- The plan --------------------------------------------------------------------------------

splitplan::splitplan(method m, std::uint64_t total, size_t beginlength, std::uint64_t size,
                     std::string_view name)
    : m_(m), total_(total), name_(name), beginlength_(beginlength) {
  const bool b64 = m == method::base64;
  fullbytes_ = b64 ? base64linebytes : linebytes;
  fulllength_ = b64 ? base64linelength : fulllinelength;
  fulllines_ = total / fullbytes_;
  restbytes_ = total % fullbytes_;
  const std::uint64_t groups = (restbytes_ + 2) / 3;
  restlength_ = restbytes_ == 0 ? 0 : (b64 ? 4 * groups + 1 : 2 + 4 * groups);
  // Under the UU form the zero-count line and the end line go together: a part that began
  // with the end line alone would read as a body ended by a bare "end".
  taillength_ = b64 ? base64endline.size() : 2 + endline.size();
  // The longest part line at a given width of the part numbers: every part's fits in what it
  // leaves. The width follows the count, which follows the room: tried until it holds.
  const std::uint64_t t = digitsof(total);
  for (std::uint64_t width = 1;;) {
    const std::uint64_t longest = partmarker.size() + width + 4 + width + 8 + t + 4 + t + 4 + t +
                                  2 + wordfor(m).size() + 2 + name_.size() + 1;
    const std::uint64_t firstunit =
        fulllines_ > 0 ? fulllength_ : (restlength_ > 0 ? restlength_ : taillength_);
    if (longest >= size || longest > partlinelimit ||
        size - longest < beginlength_ + std::max({firstunit, fulllength_, taillength_})) {
      fits_ = false;
      return;
    }
    capacity_ = size - longest;
    fits_ = true;
    count_ = walk();
    if (digitsof(count_) <= width) break;
    width = digitsof(count_);
  }
  restart();
}

void splitplan::restart() {
  stage_ = 0;
  fulldone_ = text_ = bytes_ = index_ = 0;
}

std::uint64_t splitplan::walk() {
  restart();
  std::uint64_t n = 0;
  while (!done()) next(), ++n;
  return n;
}

splitplan::part splitplan::next() {
  part p;
  p.line.index = ++index_;
  p.line.count = count_;
  p.line.total = total_;
  p.line.m = m_;
  p.line.name = name_;
  p.line.from = bytes_;
  p.textfrom = text_;
  std::uint64_t room = capacity_;
  const auto take = [&](std::uint64_t length, std::uint64_t bytes) {
    room -= length, text_ += length, bytes_ += bytes;
  };
  for (bool more = true; more;) {
    switch (stage_) {
      case 0:
        take(beginlength_, 0);
        stage_ = 1;
        break;
      case 1: {
        const std::uint64_t n = std::min(fulllines_ - fulldone_, room / fulllength_);
        fulldone_ += n;
        take(n * fulllength_, n * fullbytes_);
        if (fulldone_ < fulllines_)
          more = false;
        else
          stage_ = 2;
        break;
      }
      case 2:
        if (restlength_ > room) {
          more = false;
        } else {
          take(restlength_, restbytes_);
          stage_ = 3;
        }
        break;
      case 3:
        if (taillength_ <= room) take(taillength_, 0), stage_ = 4;
        more = false;
        break;
      default: more = false; break;
    }
  }
  p.line.to = bytes_;
  p.textto = text_;
  return p;
}

// --- The cutter ------------------------------------------------------------------------------

namespace {

// The newlines in n bytes, sixteen at a time where the processor has SSE2 (every x86-64 does):
// the cutter counts every line of a text in parts.
std::uint64_t newlines(const char* p, size_t n) {
  std::uint64_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Each match subtracts -1 from a byte counter; the counters are summed before they can wrap.
  const __m128i nl = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    __m128i counters = _mm_setzero_si128();
    for (size_t k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, nl));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n' ? 1u : 0u;
  return count;
}

}  // namespace

void partcutter::consumed(const char* from, size_t n) {
  if (n == 0) return;
  if (counting_) lines_ += newlines(from, n);
  linestart_ = from[n - 1] == '\n';
  keeprecent(from, n);
}

namespace {

// Enough for the header fields above any real Subject field.
constexpr size_t recentkeep = 16 * 1024;

// The first characters of a line that may be a part line, a Subject field or a gap line.
struct markerstarts {
  bool at[256] = {};
  constexpr markerstarts() {
    for (char c : std::string_view("~sSpP-=*#_<>")) at[static_cast<unsigned char>(c)] = true;
  }
};
constexpr markerstarts starts;

// What the slice holds of the line at `at` fits `word` (lower case), in any case.
bool fitsword(const char* at, size_t left, std::string_view word) {
  for (size_t i = 0; i < std::min(left, word.size()); ++i)
    if ((at[i] | 0x20) != word[i]) return false;
  return true;
}

// Whether the line at `at` (the slice ends at `end`) may be one of those lines, as far as the
// slice tells: most lines that start so are ruled out by their next few characters, so they
// go to the decoder with the rest of the slice.
bool maybemarker(const char* at, const char* end) {
  const size_t left = static_cast<size_t>(end - at);
  const char c = *at;
  if (!starts.at[static_cast<unsigned char>(c)]) return false;
  if (c == '~') return true;
  const char l = static_cast<char>(c | 0x20);
  if (l == 's') return fitsword(at, left, "subject:");
  if (l == 'p' && !fitsword(at, left, "part")) return false;
  // A gap line is short and names a part.
  constexpr size_t gaplinekeep = 200;
  for (size_t i = 0; i < std::min(left, gaplinekeep); ++i) {
    if (at[i] == '\n') return false;
    if ((at[i] | 0x20) == 'p' && fitsword(at + i, left - i, "part")) return true;
  }
  return left < gaplinekeep;
}

// The first line start after a newline from p on, before `limit`, whose line may be such a
// line, up to where 64 characters and one remain before limit (p then stands there, for the
// bytewise search); nullptr when none. The newlines are found 64 places at a time (with AVX2
// where the processor has it), each line's start then looked at.
template <typename masks>
inline __attribute__((always_inline)) const char* markerblocks(const char*& p, const char* limit,
                                                               const char* end, masks newlinesof) {
  for (; limit - p > 64; p += 64) {
    for (std::uint64_t bits = newlinesof(p); bits != 0; bits &= bits - 1) {
      const char* at = p + __builtin_ctzll(bits) + 1;
      if (starts.at[static_cast<unsigned char>(*at)] && maybemarker(at, end)) return at;
    }
  }
  return nullptr;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) const char* markerafteravx2(const char*& p, const char* limit,
                                                            const char* end) {
  return markerblocks(
      p, limit, end, [](const char* q) __attribute__((target("avx2"))) {
        const __m256i nl = _mm256_set1_epi8('\n');
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        return static_cast<std::uint64_t>(
                   static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, nl)))) |
               static_cast<std::uint64_t>(
                   static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, nl))))
                   << 32;
      });
}
#endif

const char* markerafter(const char*& p, const char* limit, const char* end) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool avx2 = cpuhas(cpufeature::avx2);
  if (avx2) return markerafteravx2(p, limit, end);
#endif
#if defined(__SSE2__)
  return markerblocks(p, limit, end, [](const char* q) {
    const __m128i nl = _mm_set1_epi8('\n');
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
      bits |= static_cast<std::uint64_t>(
                  static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl))))
              << (16 * k);
    }
    return bits;
  });
#else
  (void)limit, (void)end;
  return nullptr;
#endif
}

}  // namespace

void partcutter::keeprecent(const char* from, size_t n) {
  // Past the kept size, never more than twice it and a piece shorter than it: room made once,
  // not doubled (the old room kept resident) on the way up; a short text needs none of it.
  if (recent_.size() + n > recentkeep && recent_.capacity() < 3 * recentkeep)
    recent_.reserve(3 * recentkeep);
  if (n >= recentkeep) {
    recent_.assign(from + n - recentkeep, recentkeep);
    recenttrimmed_ = true;
    return;
  }
  recent_.append(from, n);
  if (recent_.size() > 2 * recentkeep) {
    recent_.erase(0, recent_.size() - recentkeep);
    recenttrimmed_ = true;
  }
}

size_t partcutter::nextcandidate(const inbuffer& in) {
  const char* const start = in.data + in.pos;
  const char* const end = in.data + in.size;
  if (found_ != nullptr && found_ >= start && found_ <= end && (found_ > start || foundmarker_))
    return static_cast<size_t>(found_ - in.data);
  found_ = end;
  foundmarker_ = false;
  if (start < end && linestart_ && maybemarker(start, end)) {
    found_ = start;
    foundmarker_ = true;
    return static_cast<size_t>(found_ - in.data);
  }
  // Only so far ahead: the lines after it may be the decoder's full lines, which it takes
  // itself. Right after such lines, only the one line that ended them; further on, ever
  // more. The text up to there ends at a line's end, so the full lines after it are seen.
  const char* limit = end;
  const size_t ahead = afterfull_ ? 1 : window_;
  if (static_cast<size_t>(end - start) > ahead) {
    const void* nl =
        std::memchr(start + ahead - 1, '\n', static_cast<size_t>(end - start) - ahead + 1);
    if (nl != nullptr) limit = static_cast<const char*>(nl) + 1;
  }
  if (!afterfull_) window_ = std::min(2 * window_, maxwindow);
  afterfull_ = false;
  found_ = limit;
  // The line starts (after each newline) whose first characters may be such a line.
  const char* p = start;
  if (const char* at = markerafter(p, limit, end)) {
    found_ = at;
    foundmarker_ = true;
    return static_cast<size_t>(found_ - in.data);
  }
  for (; p + 1 < limit; ++p) {
    const void* t = std::memchr(p, '\n', static_cast<size_t>(limit - 1 - p));
    if (t == nullptr) break;
    p = static_cast<const char*>(t);
    if (maybemarker(p + 1, end)) {
      found_ = p + 1;
      foundmarker_ = true;
      break;
    }
  }
  return static_cast<size_t>(found_ - in.data);
}

// The full lines the decoder takes itself, straight from the slice: none of them can be a part
// line, a Subject field, a gap line or a line no body holds, so the cutter never looks at them.
bool partcutter::fulllines(decoder* d, inbuffer& in, outbuffer& out) {
  if (d == nullptr || !linestart_) return false;
  const size_t before = in.pos;
  const size_t lines = d->decodefulllines(in, out);
  if (lines == 0) return false;
  // Whole lines, counted by the decoder.
  if (counting_) lines_ += lines;
  linestart_ = true;
  keeprecent(in.data + before, in.pos - before);
  if (in.pos == in.size) found_ = nullptr;
  firstfree_ = false;
  afterfull_ = true;
  window_ = minwindow;
  return true;
}

namespace {
bool canbebodyline(std::string_view line, form which);
}  // namespace

status partcutter::step(decoder& d, inbuffer& in, outbuffer& out, bool ended) {
  return run(&d, in, out, ended);
}

bool partcutter::skip(inbuffer& in, bool ended) {
  outbuffer none;
  return run(nullptr, in, none, ended) != status::more;
}

// Text meant for no decoder is used as it comes, and ends with nothing found in it.
status partcutter::decodeupto(decoder* d, inbuffer& in, size_t end, outbuffer& out) {
  inbuffer sub{in.data, end, in.pos};
  const size_t before = in.pos;
  const status st = decode(d, sub, out);
  consumed(in.data + before, sub.pos - before);
  in.pos = sub.pos;
  if (in.pos == in.size) found_ = nullptr;
  return st;
}

status partcutter::decode(decoder* d, inbuffer& in, outbuffer& out) {
  if (d != nullptr) return d->decode(in, out);
  in.pos = in.size;
  return status::more;
}

status partcutter::finish(decoder* d, outbuffer& out) {
  return d != nullptr ? d->finish(out) : status::nobegin;
}

status partcutter::run(decoder* d, inbuffer& in, outbuffer& out, bool ended) {
  for (;;) {
    if (plainpos_ < plain_.size()) {
      inbuffer p{plain_.data(), plain_.size(), plainpos_};
      const status st = decode(d, p, out);
      plainpos_ = p.pos;
      const bool usedup = plainpos_ == plain_.size();
      if (usedup) plain_.clear(), plainpos_ = 0;
      if (st != status::more || !usedup) return st;
      continue;
    }
    if (stopped_) return finish(d, out);
    if (cut_) return finish(d, out);
    if (gathering_) {
      const char* from = in.data + in.pos;
      const size_t left = in.size - in.pos;
      const size_t most = std::min(left, candidatelimit - candidate_.size());
      const void* nl = most > 0 ? std::memchr(from, '\n', most) : nullptr;
      const size_t take =
          nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - from) + 1 : most;
      if (take > 0) candidate_.append(from, take);
      consumed(from, take);
      in.pos += take;
      if (in.pos == in.size) found_ = nullptr;
      // Without carriage returns, as text mode reads it.
      std::string line;
      for (char c : candidate_)
        if (c != '\r' && c != '\n') line += c;
      const char first = static_cast<char>(line.empty() ? 0 : line[0] | 0x20);
      const bool tilde = !line.empty() && line[0] == '~';
      bool maybe = true;
      if (tilde) {
        maybe = std::string_view(partmarker).starts_with(line) || line.starts_with(partmarker);
      } else if (first == 's') {
        constexpr std::string_view field = "subject:";
        for (size_t i = 0; i < std::min(line.size(), field.size()) && maybe; ++i)
          maybe = (line[i] | 0x20) == field[i] || (i == 7 && line[i] == ':');
      }
      const bool complete = nl != nullptr || candidate_.size() >= candidatelimit || ended;
      if (maybe && !complete) return status::more;
      gathering_ = false;
      partline p;
      if (tilde && complete && parsepartline(line, p) != partkind::no) {
        cut_ = true;
        partline_ = std::move(line);
      } else if (!tilde && complete && candidate_.size() < candidatelimit &&
                 (first == 's' ? parsepostingsubject(line, posting_)
                               : parsepostinggapline(line, posting_)) &&
                 (first != 's' || postingcut(d))) {
        cut_ = postingcut_ = true;
        if (first != 's') back_ = 0, block_.clear();
        // The header fields above the Subject are the next piece's, not text of this one.
        if (first == 's' && d != nullptr) d->headerfollows();
      } else if (bodyonly_ && !tilde && nl == nullptr && !ended) {
        // Within a body the line is judged whole, as any other: the rest of it is gathered on.
        partial_ = std::move(candidate_);
      } else if (bodyonly_ && (tilde || !canbebodyline(candidate_, which_))) {
        stopped_ = true;
        stash_ = std::move(candidate_);
      } else {
        plain_ = std::move(candidate_);
        plainpos_ = 0;
      }
      candidate_.clear();
      continue;
    }
    if (in.pos == in.size && bodyonly_ && ended && !partial_.empty()) {
      takebodylines(in, in.size, true);
      continue;
    }
    if (in.pos == in.size) return ended ? finish(d, out) : status::more;
    if ((!bodyonly_ || partial_.empty()) && fulllines(d, in, out)) continue;
    const size_t c = nextcandidate(in);
    if (bodyonly_ && c > in.pos && partial_.empty()) {
      // The whole lines of the body straight from the slice, up to the first that is not.
      bool bad = false;
      const size_t good = bodylinesin(in, c, bad);
      if (good > in.pos) {
        const size_t before = in.pos;
        const status st = decodeupto(d, in, good, out);
        if (in.pos > before) firstfree_ = false;
        if (in.pos == good && bad) stopped_ = true;
        if (st != status::more || in.pos < good) return st;
        continue;
      }
      // That line stays in the slice for whatever reads after the body.
      if (bad) {
        stopped_ = true;
        continue;
      }
    }
    if (bodyonly_ && c > in.pos) {
      takebodylines(in, c, ended);
      continue;
    }
    if (c > in.pos) {
      const status st = decodeupto(d, in, c, out);
      if (st != status::more || in.pos < c) return st;
      continue;
    }
    // The line may be a part line, a Subject field or a gap line. The decoder first reads
    // what it holds of the text before it, so the mail around it is followed up to there,
    // however the slices fell.
    if (d != nullptr && !d->kept().empty()) {
      inbuffer none{in.data, in.pos, in.pos};
      const status st = d->decode(none, out);
      if (st != status::more || !d->kept().empty()) return st;
      continue;
    }
    found_ = nullptr;
    gathering_ = true;
    partlineno_ = lines_ + 1;
  }
}

namespace {

// The characters of a base64 body line, in text mode.
bool base64lineonly(std::string_view line) {
  for (char c : line) {
    const bool ok = inbase64line(c) || c == '\r' || c == '\n';
    if (!ok) return false;
  }
  return true;
}

// Whether a line (with its newline) can stand in a part's body of that form, read as the
// decoder reads it.
bool canbebodyline(std::string_view line, form which) {
  if (which == form::base64) return base64lineonly(line);
  const size_t first = line.find_first_not_of('\r');
  if (first == std::string_view::npos || (line[first] != 'b' && line[first] != 'B')) return true;
  std::string text;
  for (char c : line)
    if (c != '\r' && c != '\n') text += c;
  beginline b;
  return !parsebeginline(text, b, form::either);
}

}  // namespace

// Where the whole lines of the slice from in.pos up to `end` that can be of the body end;
// bad: the line that stands there cannot.
size_t partcutter::bodylinesin(const inbuffer& in, size_t end, bool& bad) {
  size_t at = in.pos;
  for (bool free = firstfree_; at < end; free = false) {
    const char* from = in.data + at;
    const void* nl = std::memchr(from, '\n', end - at);
    if (nl == nullptr) break;
    const size_t length = static_cast<size_t>(static_cast<const char*>(nl) - from) + 1;
    if (!free && !canbebodyline(std::string_view(from, length), which_)) {
      bad = true;
      break;
    }
    at += length;
  }
  return at;
}

// The line the slice cuts, and the lines after it, gathered until whole: they go to the
// decoder's text while they can be of the body; the first that cannot stops it.
void partcutter::takebodylines(inbuffer& in, size_t end, bool ended) {
  while ((in.pos < end || (ended && !partial_.empty())) && !stopped_) {
    const char* from = in.data + in.pos;
    const size_t left = end - in.pos;
    const void* nl = left > 0 ? std::memchr(from, '\n', left) : nullptr;
    const size_t take =
        nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - from) + 1 : left;
    if (take > 0) partial_.append(from, take);
    consumed(from, take);
    in.pos += take;
    if (in.pos == in.size) found_ = nullptr;
    // A line too long for any body, or one the slice cuts, waits (the input's last excepted).
    if (nl == nullptr && !(ended && in.pos == in.size) && partial_.size() < candidatelimit * 16)
      break;
    if (firstfree_ || canbebodyline(partial_, which_)) {
      firstfree_ = false;
      plain_ += partial_;
    } else {
      stopped_ = true;
      stash_ = std::move(partial_);
    }
    partial_.clear();
    return;  // the lines after it are read from the slice
  }
}

void partcutter::bodyonly(bool on, form which, bool firstlinefree) {
  bodyonly_ = on;
  which_ = which;
  firstfree_ = on && firstlinefree;
  if (on) return;
  // What the body was not given goes to the next decoder.
  plain_.erase(0, plainpos_);
  plainpos_ = 0;
  plain_ += stash_ + partial_;
  stash_.clear(), partial_.clear();
  stopped_ = false;
}

partkind partcutter::takepart(partline& p) {
  cut_ = false;
  linestart_ = true;
  if (postingcut_) {
    postingcut_ = false;
    p = std::move(posting_);
    posting_ = {};
    // The piece's header block is the start of its text.
    plain_.erase(0, plainpos_);
    plainpos_ = 0;
    plain_ += block_;
    block_.clear();
    reread_ = std::exchange(back_, 0);
    return partkind::yes;
  }
  reread_ = 0;
  const partkind k = parsepartline(partline_, p);
  partline_.clear();
  return k;
}

// The numbered Subject field just gathered (in candidate_, and at the end of recent_) stands
// where a header block can: true, with the block up to it in block_ and its lines in back_.
bool partcutter::postingcut(const decoder* d) {
  if (d != nullptr && !d->atmessagelevel()) return false;
  const std::string_view seen(recent_.data(), recent_.size() - candidate_.size());
  const auto fieldline = [](std::string_view l) {
    size_t n = 0;
    while (n < l.size() && (isalnumchar(l[n]) || l[n] == '-')) ++n;
    return n > 0 && n < l.size() && l[n] == ':';
  };
  size_t top = seen.size(), fields = 0;
  bool empty = false;
  while (top > 0 && seen[top - 1] == '\n') {
    const size_t nl = top >= 2 ? seen.rfind('\n', top - 2) : std::string_view::npos;
    if (nl == std::string_view::npos && recenttrimmed_) break;  // a line only partly kept
    const size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    std::string l;
    for (char c : seen.substr(start, top - 1 - start))
      if (c != '\r') l += c;
    if (l.empty()) {
      empty = true;
      break;
    }
    const bool folded = isblankchar(l[0]) && l.find_first_not_of(" \t") != std::string::npos;
    const bool from = l.starts_with("From ");
    if (!fieldline(l) && !folded && !from) break;
    top = start, ++fields;
    if (from) break;
  }
  if (fields == 0 && !empty && !(top == 0 && !recenttrimmed_)) return false;
  block_.assign(seen.substr(top));
  block_ += candidate_;
  back_ = newlines(block_.data(), block_.size());
  return true;
}

void partcutter::pushback(std::string_view text) {
  plain_.insert(plainpos_, text);
}

void partcutter::countfrom(std::uint64_t before) {
  counting_ = true;
  lines_ = before + 1;
  partlineno_ = before + 1;
}

}  // namespace vorn::codec
