#include "codec/parts.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/base64.hpp"
#include "codec/core.hpp"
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
}

size_t partcutter::nextcandidate(const inbuffer& in) {
  const char* const start = in.data + in.pos;
  const char* const end = in.data + in.size;
  if (found_ != nullptr && found_ >= start && found_ <= end)
    return static_cast<size_t>(found_ - in.data);
  const char* p = start;
  for (;;) {
    const void* t = std::memchr(p, '~', static_cast<size_t>(end - p));
    if (t == nullptr) {
      found_ = end;
      break;
    }
    const char* at = static_cast<const char*>(t);
    if (at == start ? linestart_ : at[-1] == '\n') {
      found_ = at;
      break;
    }
    p = at + 1;
  }
  return static_cast<size_t>(found_ - in.data);
}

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
      const bool maybe =
          std::string_view(partmarker).starts_with(line) || line.starts_with(partmarker);
      const bool complete = nl != nullptr || candidate_.size() >= candidatelimit || ended;
      if (maybe && !complete) return status::more;
      gathering_ = false;
      partline p;
      if (complete && parsepartline(line, p) != partkind::no) {
        cut_ = true;
        partline_ = std::move(line);
      } else if (bodyonly_) {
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
    // A tilde at the start of a line: the line may be a part line.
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
  const partkind k = parsepartline(partline_, p);
  partline_.clear();
  return k;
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
