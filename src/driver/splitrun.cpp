#include "driver/splitrun.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "driver/failures.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/spool.hpp"

namespace vorn::driver {

namespace {

constexpr size_t blocksize = 256 * 1024;

// A hash of a part's bytes, the same however they are cut into chunks: a part that comes
// twice is taken only with the same bytes.
class bytehash {
 public:
  void add(const char* p, size_t n) {
    while (n > 0 && held_ > 0 && held_ < 8) carry_[held_++] = *p++, --n;
    if (held_ == 8) mix(carry_), held_ = 0;
    for (; n >= 8; p += 8, n -= 8) mix(p);
    while (n > 0) carry_[held_++] = *p++, --n;
  }
  std::uint64_t value() const {
    std::uint64_t h = h_;
    for (size_t i = 0; i < held_; ++i) h = (h ^ static_cast<unsigned char>(carry_[i])) * prime;
    return h ^ held_;
  }

 private:
  static constexpr std::uint64_t prime = 0x100000001b3ull;
  void mix(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ull;
  char carry_[8] = {};
  size_t held_ = 0;
};

struct piece {
  std::uint64_t from = 0, to = 0, hash = 0;
};

// One file of parts, as its parts arrive.
struct assembly {
  codec::partline id;
  std::optional<platform::spool> data;
  std::map<std::uint64_t, piece> got;  // by part number
  bool ended = false;                  // the last part's end line was read
  bool begun = false;                  // the first part's begin line was read
  codec::beginline begin;
  bool finished = false;  // placed, or failed

  bool sameas(const codec::partline& p) const {
    return p.name == id.name && p.count == id.count && p.total == id.total &&
           codec::formof(p.m) == codec::formof(id.m);
  }
  bool whole() const {
    if (!ended || !begun || got.size() != id.count) return false;
    std::uint64_t at = 0, expect = 1;
    for (const auto& [index, q] : got) {
      if (index != expect++ || q.from != at) return false;
      at = q.to;
    }
    return at == id.total;
  }
};

// "parts 2, 3 of 5": the parts that never came, the first few of them.
std::string missing(const assembly& a) {
  std::string list;
  size_t shown = 0, count = 0;
  for (std::uint64_t i = 1; i <= a.id.count && shown < 6; ++i) {
    if (a.got.count(i) != 0) continue;
    ++count;
    if (shown++ == 5) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + std::to_string(i);
  }
  std::string what = count == 1 ? "part " + list : "parts " + list;
  if (count == 0) what = "the end line of part " + std::to_string(a.id.count);
  return what + " of " + std::to_string(a.id.count) + " never came";
}

class partdecode {
 public:
  partdecode(const runplan& s, partinput& in, runoutcome& outcome)
      : s_(s), in_(in), outcome_(outcome), scratch_(blocksize) {}

  void run() {
    codec::partcutter& cut = in_.cutter();
    while (cut.atpart()) {
      const std::uint64_t lineno = cut.partlineno();
      codec::partline p;
      const codec::partkind k = cut.takepart(p);
      if (k != codec::partkind::yes) {
        fail(nullptr, in_.where(lineno) + ": the part line is damaged");
        rest(cut.lines());
        continue;
      }
      assembly* a = find(p);
      if (a == nullptr && (s_.decodeeveryfile || files_.empty())) {
        files_.push_back(std::make_unique<assembly>());
        a = files_.back().get();
        a->id = p;
        a->data.emplace();
        if (!a->data->create()) {
          platform::report("a spool for " + shownname(p.name), a->data->error());
          a->finished = true;
          outcome_.fail(exitcode::output);
        }
      }
      if (a == nullptr || a->finished) {
        rest(cut.lines());
        continue;
      }
      part(*a, p, lineno);
      if (!a->finished && a->whole()) place(*a);
      // Without c the first file is the run's: once it is whole nothing else is read.
      if (!s_.decodeeveryfile && a->finished) return;
    }
    for (auto& a : files_) {
      if (a->finished) continue;
      fail(a.get(), in_.inputshown() + ": " + shownname(a->id.name) + ": " + missing(*a));
    }
  }

 private:
  assembly* find(const codec::partline& p) {
    for (auto& a : files_)
      if (a->sameas(p)) return a.get();
    return nullptr;
  }

  // The file cannot be made whole: reported with the line that tells why, and no output.
  void fail(assembly* a, const std::string& why, exitcode code = exitcode::baddata) {
    std::uint64_t decoded = 0;
    if (a != nullptr) {
      a->finished = true;
      for (const auto& got : a->got) decoded += got.second.to - got.second.from;
    }
    in_.failed(a != nullptr ? &a->id : nullptr, a != nullptr && a->begun ? &a->begin : nullptr,
               decoded, why, code);
    outcome_.fail(code);
  }

  // Decodes one part's body into its file's spool at the part's offset.
  void part(assembly& a, const codec::partline& p, std::uint64_t lineno) {
    codec::partcutter& cut = in_.cutter();
    std::uint64_t base = cut.lines();
    const std::string which = "part " + std::to_string(p.index) + " of " + std::to_string(p.count) +
                              " of " + shownname(p.name);
    const auto damaged = [&](const std::string& why, exitcode code = exitcode::baddata) {
      fail(&a, in_.where(lineno) + ": " + which + ": " + why, code);
    };
    // Its numbers must agree with the parts that came before.
    const auto same = a.got.find(p.index);
    const bool duplicate = same != a.got.end();
    if (!duplicate) {
      for (const auto& [index, q] : a.got) {
        const bool fits = index < p.index
                              ? q.to <= p.from && (index + 1 != p.index || q.to == p.from)
                              : p.to <= q.from && (p.index + 1 != index || p.to == q.from);
        if (!fits) return damaged("its bytes do not follow on from the other parts"), rest(base);
      }
    }
    // The first part holds the begin line; every other starts at its body, so each part's
    // body and the last one's end line are read as any body is.
    codec::decoder d(p.m);
    if (p.index > 1) d.partbody(codec::formof(p.m));
    cut.bodyonly(true, codec::formof(p.m), p.index == 1);
    const std::uint64_t expected = p.to - p.from;
    std::uint64_t written = 0;
    bytehash hash;
    codec::status st = codec::status::more;
    while (st == codec::status::more) {
      codec::outbuffer out{scratch_.data(), scratch_.size(), 0};
      st = in_.step(d, out);
      const size_t k = static_cast<size_t>(
          std::min<std::uint64_t>(out.pos, expected - std::min(written, expected)));
      hash.add(scratch_.data(), out.pos);
      if (!duplicate && k > 0 && !a.data->writeat(scratch_.data(), k, p.from + written)) {
        platform::report("the spool of " + shownname(p.name), a.data->error());
        a.finished = true;
        cut.bodyonly(false);
        outcome_.fail(exitcode::output);
        return rest(base, &d);
      }
      written += out.pos;
    }
    cut.bodyonly(false);
    for (const codec::gap& g : d.takegaps())
      platform::complain(gapline(in_.inputshown(), base + g.first, base + g.last));
    const std::uint64_t tailbase = base + d.line();
    if (!d.inbody() || d.begin().which != codec::formof(p.m) ||
        (p.index == 1 && d.begin().name != p.name))
      return damaged(p.index == 1 ? "no begin line of that file follows its part line"
                                  : "no body follows its part line"),
             rest(tailbase, &d);
    const bool last = p.index == p.count;
    if (st == codec::status::baddata || (last && st == codec::status::noendline)) {
      const failure f =
          failurefor(runkind::parts, {st, codec::formof(p.m), false, d.badcharacter()});
      const bool online = st == codec::status::baddata && d.badcharacter() >= 0;
      return damaged(online ? f.why + ", on line " + std::to_string(base + d.line()) : f.why,
                     f.code),
             rest(tailbase, &d);
    }
    if (written != expected || (last && st != codec::status::done) ||
        (!last && st != codec::status::truncated)) {
      damaged(written > expected   ? "it holds more bytes than its part line says"
              : written < expected ? "its body breaks off"
                                   : "its body does not end where its part line says");
      return rest(tailbase, &d);
    }
    if (duplicate) {
      if (same->second.hash != hash.value() || same->second.from != p.from ||
          same->second.to != p.to)
        return damaged("it came before with other bytes"), rest(tailbase, &d);
    } else {
      a.got[p.index] = {p.from, p.to, hash.value()};
      if (p.index == 1) a.begun = true, a.begin = d.begin();
      if (last) a.ended = true;
    }
    rest(tailbase, &d);
  }

  // The rest of a part's text, after its body: with c the files that stand there are decoded,
  // otherwise it is read past. What the last decoder kept of it comes first.
  void rest(std::uint64_t base, codec::decoder* last = nullptr) {
    if (last != nullptr) in_.cutter().pushback(last->kept());
    codec::decoder d(s_.decodeeveryfile ? s_.method : codec::method::none, codec::bestisa(),
                     !s_.decodeeveryfile);
    if (s_.decodeeveryfile) return in_.entries(d, base);
    codec::outbuffer none;
    for (;;) {
      const codec::status st = in_.step(d, none);
      if (st == codec::status::more) continue;
      if (st == codec::status::nobegin) return in_.skiptopart();
      d.next();
    }
  }

  // Every part came: the file goes to its output, as any decoded file does.
  void place(assembly& a) {
    a.finished = true;
    codec::beginline b = a.begin;
    output* out = nullptr;
    try {
      out = &in_.openfor(b, a.id.m);
    } catch (const runexit& e) {
      if (!outcome_.keepgoing()) throw;
      in_.abandon();
      outcome_.fail(e.code);
      return;
    }
    if (!s_.quiet) platform::say(announcement(a.id.m, "DECODING", in_.inputshown(), out->shown()));
    try {
      for (std::uint64_t at = 0; at < a.id.total;) {
        char* dst = nullptr;
        const size_t room = out->file().space(64 * 1024, dst);
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(room, a.id.total - at));
        const size_t got = a.data->readat(dst, want, at);
        if (got == 0) {
          platform::report("the spool of " + shownname(a.id.name),
                           a.data->error() != 0 ? a.data->error() : EIO);
          endrun(exitcode::output);
        }
        out->file().commit(got);
        out->check();
        at += got;
      }
    } catch (const runexit& e) {
      if (!outcome_.keepgoing()) throw;
      in_.abandon();
      outcome_.fail(e.code);
      return;
    }
    in_.filedone();
    a.data.reset();
  }

  const runplan& s_;
  partinput& in_;
  runoutcome& outcome_;
  std::vector<char> scratch_;
  std::vector<std::unique_ptr<assembly>> files_;
};

}  // namespace

void decodeparts(const runplan& s, partinput& in, runoutcome& outcome) {
  partdecode(s, in, outcome).run();
}

}  // namespace vorn::driver
