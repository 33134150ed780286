#include "driver/partassembly.hpp"

#include <algorithm>
#include <cstring>

#include "codec/crc32.hpp"
#include "driver/failures.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

constexpr size_t scratchsize = 256 * 1024;

// A spool (or the file a file waits in at its places) failed; err 0 when it did not say why.
void reportspool(const std::string& name, int err) {
  platform::report("the spool of " + shownname(name), err != 0 ? err : EIO);
}

struct piece {
  std::uint64_t from = 0, to = 0;
  std::uint64_t spoolat = 0;  // where its bytes stand in the spool (when it went there)
  std::uint32_t crc = 0;      // yEnc: the CRC-32 of its bytes
  bool inspool = true;        // else they went straight to the file's output, at `from`
};

}  // namespace

// One file of parts, as its parts arrive.
struct partassembly::assembly {
  codec::partline id;
  std::map<std::uint64_t, piece> got;  // by part number
  bool ended = false;                  // the last part's end line was read
  bool begun = false;                  // the first part's begin line was read
  codec::beginline begin;
  std::uint64_t beginline = 0;  // the input line where it stands
  std::uint64_t firstseen = 0;  // the input line of the first of its part lines read
  // Written as its parts come: the next part to write, and the bytes written so far.
  std::uint64_t streamnext = 1, streamed = 0;
  bool finished = false;  // handed on, or failed
  // yEnc: the whole file's CRC-32, as an =yend line gave it.
  std::optional<std::uint32_t> crc;
  // A numbered posting's pieces have sizes only: the first `placed` of them stand at their
  // offsets, the others at 0 until the pieces before them come.
  std::uint64_t placed = 0;
  // A numbered posting that waits where its output is made: every piece but the first and the
  // last is taken to hold `slot` bytes, piece k (k >= 2) standing at head + (k - 2) x slot,
  // where head is the first piece's size (guessed until it comes), until a piece shows other.
  std::uint64_t slot = 0, head = 0;
  // Tried once only, so no posting is copied back and forth.
  bool triedplacing = false;

  // The pieces that now follow on from the first are given their places; once all do, the
  // file's size is known.
  void place() {
    std::uint64_t at = 0;
    auto it = got.begin();
    if (placed > 0) {
      it = got.find(placed);
      at = it->second.to;
      ++it;
    }
    for (; it != got.end() && it->first == placed + 1; ++it, ++placed) {
      piece& q = it->second;
      q.to = at + (q.to - q.from), q.from = at;
      at = q.to;
    }
    if (placed == id.count) id.total = at;
  }

  // The whole file's CRC-32 from its parts', in their order.
  std::uint32_t combinedcrc() const {
    std::uint32_t c = 0;
    for (const auto& [index, q] : got) c = codec::crc32combine(c, q.crc, q.to - q.from);
    return c;
  }

  bool whole() const {
    if (!ended || !begun || got.size() != id.count) return false;
    if (id.posting) return placed == id.count;
    std::uint64_t at = 0, expect = 1;
    for (const auto& [index, q] : got) {
      if (index != expect++ || q.from != at) return false;
      at = q.to;
    }
    return at == id.total;
  }

  // "parts 2, 3 of 5": the parts that never came, the first few of them.
  std::string missing() const {
    std::string list;
    size_t shown = 0, count = 0;
    for (std::uint64_t i = 1; i <= id.count && shown < 6; ++i) {
      if (got.count(i) != 0) continue;
      ++count;
      if (shown++ == 5) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") + std::to_string(i);
    }
    std::string what = count == 1 ? "part " + list : "parts " + list;
    if (count == 0) what = "the end line of part " + std::to_string(id.count);
    return what + " of " + std::to_string(id.count) + " never came";
  }
};

namespace {

// A whole file's bytes: its parts in order, each where it stands in the spool.
class piecereader : public partbytes {
 public:
  piecereader(const std::map<std::uint64_t, piece>& got, platform::spool& spool, bool placed)
      : got_(got), spool_(spool), placed_(placed) {}
  size_t readat(char* data, size_t n, std::uint64_t offset) override {
    // The pieces follow on from each other: the one that holds the offset.
    while (at_ != got_.end() && at_->second.to <= offset) ++at_;
    if (at_ == got_.end() || at_->second.from > offset) {
      at_ = got_.begin();
      while (at_ != got_.end() && at_->second.to <= offset) ++at_;
      if (at_ == got_.end()) return 0;
    }
    const piece& q = at_->second;
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(n, q.to - offset));
    return spool_.readat(data, want, q.spoolat + (offset - q.from));
  }
  int error() const override { return spool_.error(); }
  platform::spool* placed() override { return placed_ ? &spool_ : nullptr; }

 private:
  const std::map<std::uint64_t, piece>& got_;
  platform::spool& spool_;
  const bool placed_;
  std::map<std::uint64_t, piece>::const_iterator at_ = got_.begin();
};

}  // namespace

// The part whose body the scan is reading.
struct partassembly::current {
  assembly* a;
  codec::partline p;
  std::uint64_t lineno;
  bool duplicate;
  std::uint64_t written = 0;
  std::uint64_t spoolat = 0;
  bool direct = false;   // its bytes go straight to the file's output
  bool differs = false;  // a duplicate whose bytes are not those its part brought before
  bool aside = false;    // a posting's first piece, spooled until its size gives its place
};

partassembly::partassembly(bool everyfile, reader& r, codec::scan& sc, partfiles& to,
                           runoutcome& outcome)
    : everyfile_(everyfile), r_(r), sc_(sc), to_(to), outcome_(outcome) {}

partassembly::~partassembly() = default;

partassembly::fileid partassembly::idof(const codec::partline& p) {
  return {p.name, p.count, p.total, codec::formof(p.m), p.posting};
}

partassembly::assembly* partassembly::find(const codec::partline& p) {
  const auto it = byid_.find(idof(p));
  return it == byid_.end() ? nullptr : it->second;
}

codec::outbuffer partassembly::room() {
  if (!at_) return {};
  // Made at the first part that needs it: a run without parts never touches its pages.
  if (!at_->direct && scratch_.empty()) scratch_.resize(scratchsize);
  codec::outbuffer out =
      at_->direct ? to_.streamroom() : codec::outbuffer{scratch_.data(), scratch_.size(), 0};
  roomat_ = out.data;
  return out;
}

void partassembly::wrote(size_t n) {
  if (!at_ || n == 0) return;
  current& c = *at_;
  // A posting's piece says nothing of its size: all its bytes are its own.
  const std::uint64_t expected = c.p.posting ? c.written + n : c.p.to - c.p.from;
  const size_t k =
      static_cast<size_t>(std::min<std::uint64_t>(n, expected - std::min(c.written, expected)));
  if (c.duplicate && !c.differs && !compare(c, roomat_, k)) {
    at_.reset();
    sc_.skippart();
    return;
  }
  if (c.direct) {
    // What lies past the part's bytes stays in the buffer uncommitted, and is written over.
    if (!to_.streamed(k)) {
      c.a->finished = true;
      streaming_ = nullptr;
      at_.reset();
      sc_.skippart();
    }
  } else if (!c.duplicate && k > 0 && !spoolpiece(c, roomat_, k)) {
    c.a->finished = true;
    letgo(*c.a);
    at_.reset();
    sc_.skippart();
    outcome_.fail(exitcode::output);
    return;
  }
  c.written += n;
}

// A part that comes twice is checked against the bytes it brought the first time, read back
// from where they stand, so no part that comes once costs more than its write.
bool partassembly::compare(current& c, const char* data, size_t k) {
  const piece& q = c.a->got.at(c.p.index);
  const std::uint64_t size = q.to - q.from, from = std::min(c.written, size);
  const size_t m = static_cast<size_t>(std::min<std::uint64_t>(k, size - from));
  if (m < k) c.differs = true;
  checkroom();
  for (size_t done = 0; done < m && !c.differs;) {
    const size_t n = std::min(m - done, check_.size());
    const std::uint64_t at = (q.inspool ? q.spoolat : q.from) + from + done;
    if (!readback(*c.a, q.inspool, at, check_.data(), n)) return false;
    c.differs = std::memcmp(check_.data(), data + done, n) != 0;
    done += n;
  }
  return true;
}

// n bytes of file a from `at` of the spool, or of the file's output; false when they cannot be
// read: the file has then failed, reported.
bool partassembly::readback(assembly& a, bool inspool, std::uint64_t at, char* data, size_t n) {
  while (n > 0) {
    const size_t got = inspool ? spoolof(&a).readat(data, n, at) : to_.streamreadat(data, n, at);
    if (got == 0) {
      a.finished = true;
      // The output's own failure was reported where it was met.
      if (!inspool) {
        streaming_ = nullptr;
        return false;
      }
      reportspool(a.id.name, spoolof(&a).error());
      letgo(a);
      outcome_.fail(exitcode::output);
      return false;
    }
    data += got, at += got, n -= got;
  }
  return true;
}

bool partassembly::spoolpiece(current& c, const char* data, size_t n) {
  const std::uint64_t at = c.spoolat + c.written;
  if (c.a == placing_ && !c.aside) {
    // A posting's piece larger than the others would run into the next one's place.
    const bool fits = !c.p.posting || c.p.index == c.a->id.count || c.written + n <= c.a->slot;
    if (fits && placed_->writeat(data, n, at)) return true;
    // Where the output goes has no room for it, or the piece does not fit: the file waits in
    // the spool after all, and fails only where it would have.
    if (!unplaced(&c)) {
      reportspool(c.p.name, spool_ ? spool_->error() : 0);
      return false;
    }
  }
  // Not `at`: unplaced() moved the piece, and c.spoolat with it.
  if (spool_ && spool_->writeat(data, n, c.spoolat + c.written)) return true;
  reportspool(c.p.name, spool_ ? spool_->error() : 0);
  return false;
}

// The file that waits at its places goes to the spool: its pieces, and what the part being
// read (c) wrote so far, copied after the spool's last piece.
bool partassembly::unplaced(current* c) {
  assembly& a = *placing_;
  const auto move = [&](std::uint64_t from, std::uint64_t n) {
    return spool_ && copy(*placed_, from, *spool_, spoolend_, n);
  };
  bool ok = true;
  for (auto& [index, q] : a.got) {
    ok = ok && move(q.spoolat, q.to - q.from);
    q.spoolat = spoolend_, spoolend_ += q.to - q.from;
  }
  // Its end in the spool is set once its body has ended.
  if (c != nullptr && c->a == &a) {
    ok = ok && move(c->spoolat, c->written);
    c->spoolat = spoolend_;
  }
  unplace();
  return ok;
}

// Where piece `index` of posting a stands while it waits at its place; false when the file
// cannot stand that large.
bool partassembly::slotof(const assembly& a, std::uint64_t index, std::uint64_t& at) {
  constexpr std::uint64_t largest = std::uint64_t{1} << 62;
  if (index <= 1) return (void)(at = 0), true;
  if (a.slot > (largest - a.head) / (index - 1)) return false;
  at = a.head + (index - 2) * a.slot;
  return true;
}

// n bytes from `from` of one file to `to` of another (or of the same, the later range first
// when they overlap): false when they cannot be read or written.
bool partassembly::copy(platform::spool& src, std::uint64_t from, platform::spool& dst,
                        std::uint64_t to, std::uint64_t n) {
  checkroom();
  const bool backwards = &src == &dst && to > from;
  for (std::uint64_t done = 0; done < n;) {
    const size_t k = static_cast<size_t>(std::min<std::uint64_t>(n - done, check_.size()));
    const std::uint64_t at = backwards ? n - done - k : done;
    if (src.readat(check_.data(), k, from + at) != k || !dst.writeat(check_.data(), k, to + at))
      return false;
    done += k;
  }
  return true;
}

// Posting a waits from now on where its output will be made, each piece at the place its
// number gives when every piece but the first and the last holds `size` bytes; the pieces that
// came are copied there from the spool. Not so when the output's folder takes no such file:
// the spool keeps them all, as it would have.
void partassembly::placeposting(assembly& a, std::uint64_t size) {
  a.triedplacing = true;
  // The middle pieces that came must be of that size too, or some would overlap.
  for (const auto& [index, q] : a.got)
    if (index != 1 && index != a.id.count && q.to - q.from != size) return;
  a.slot = size;
  // Articles cut by lines count the begin line in the first: its piece has a line less.
  const std::uint64_t line = a.id.m == codec::method::base64 ? 57
                             : a.id.m == codec::method::yenc ? 0
                                                             : 45;
  const auto first = a.got.find(1);
  a.head = first != a.got.end() ? first->second.to - first->second.from
           : size > line        ? size - line
                                : size;
  std::vector<std::uint64_t> at;
  for (const auto& [index, q] : a.got) {
    at.push_back(0);
    if (!slotof(a, index, at.back())) return (void)(a.slot = 0);
  }
  // Its room: as many pieces as it has, each as large as this one.
  codec::partline id = a.id;
  id.posting = false;
  id.total = a.id.count > ~std::uint64_t{0} / size ? ~std::uint64_t{0} : a.id.count * size;
  placed_.emplace();
  if (!to_.placein(id, *placed_)) return (void)(placed_.reset(), a.slot = 0);
  size_t i = 0;
  for (const auto& [index, q] : a.got)
    if (!copy(*spool_, q.spoolat, *placed_, at[i++], q.to - q.from))
      return (void)(placed_.reset(), a.slot = 0);
  i = 0;
  for (auto& [index, q] : a.got) q.spoolat = at[i++];
  placing_ = &a;
}

// The first piece of the posting that waits at its places has come, into the spool: the
// pieces after it move by what its size differs from the one guessed, and it goes to the
// start. False when they cannot be copied.
bool partassembly::placefirst(assembly& a) {
  piece& first = a.got.at(1);
  const std::uint64_t size = first.to - first.from;
  if (size != a.head) {
    const bool later = size > a.head;
    const std::uint64_t by = later ? size - a.head : a.head - size;
    // Moved toward the end, the last piece first; toward the start, the first piece first.
    std::vector<piece*> moving;
    for (auto& [index, q] : a.got)
      if (index != 1) moving.push_back(&q);
    if (later) std::reverse(moving.begin(), moving.end());
    for (piece* q : moving) {
      const std::uint64_t to = later ? q->spoolat + by : q->spoolat - by;
      if (!copy(*placed_, q->spoolat, *placed_, to, q->to - q->from)) return false;
      q->spoolat = to;
    }
    a.head = size;
  }
  if (!copy(*spool_, first.spoolat, *placed_, 0, size)) return false;
  first.spoolat = 0;
  return true;
}

// The pieces of the file that waits at its places could not be moved: it fails, its spool
// named.
void partassembly::unplacefailed(assembly& a) {
  const int placederror = placing_ == &a && placed_ ? placed_->error() : 0;
  reportspool(a.id.name, placederror != 0 ? placederror : spool_ ? spool_->error() : 0);
  a.finished = true;
  if (placing_ == &a) unplace();
  outcome_.fail(exitcode::output);
}

// The file no longer written as it comes, nor waiting at its places.
void partassembly::letgo(assembly& a) {
  if (streaming_ == &a) to_.streamdrop(), streaming_ = nullptr;
  if (placing_ == &a) unplace();
}

void partassembly::checkroom() {
  if (check_.size() < scratchsize) check_.resize(scratchsize);
}

void partassembly::unplace() {
  placed_.reset();
  placing_ = nullptr;
}

// A part's body begins: the first part of a file, when no other is being written as it
// comes, opens the file's output, and its parts are written there as long as they come in
// order.
void partassembly::begun() {
  if (!at_ || streaming_ != nullptr) return;
  current& c = *at_;
  const codec::beginline& begin = sc_.begin();
  // A posting's subject need not name the file its begin line does.
  if (c.p.index != 1 || c.duplicate || !c.a->got.empty() ||
      (begin.name != c.p.name && !c.p.posting) || begin.which != codec::formof(c.p.m))
    return;
  if (c.p.posting) c.a->id.m = sc_.found();
  if (!to_.openstream(c.a->id, begin, sc_.beginlineno())) return;
  streaming_ = c.a;
  c.direct = true;
}

// The parts of the file written as it comes that the spool holds and whose turn it now is.
void partassembly::drain(assembly& a) {
  for (auto it = a.got.find(a.streamnext); it != a.got.end() && it->second.from == a.streamed;
       it = a.got.find(a.streamnext)) {
    const piece& q = it->second;
    for (std::uint64_t at = q.from; at < q.to;) {
      codec::outbuffer out = to_.streamroom();
      const size_t want = static_cast<size_t>(std::min<std::uint64_t>(out.size, q.to - at));
      const size_t got = spool_->readat(out.data, want, q.spoolat + (at - q.from));
      if (got == 0) {
        reportspool(a.id.name, spool_->error());
        a.finished = true;
        to_.streamdrop(), streaming_ = nullptr;
        outcome_.fail(exitcode::output);
        return;
      }
      if (!to_.streamed(got)) {
        a.finished = true;
        streaming_ = nullptr;
        return;
      }
      at += got;
    }
    a.streamed = q.to;
    ++a.streamnext;
  }
}

bool partassembly::wantsmore() const {
  // Without everyfile the first file is the run's: once it is done with nothing else is read.
  return everyfile_ || files_.empty() || !files_.front()->finished;
}

bool partassembly::take(codec::scan::event e) {
  using event = codec::scan::event;
  if (e == event::gap) {
    const codec::gap g = sc_.lastgap();
    tell(r_.gap(g));
  } else if (e == event::part) {
    if (sc_.partdamaged()) {
      fail(nullptr, r_.where(sc_.partlineno()) + ": the part line is damaged");
      return wantsmore();
    }
    if (!started(sc_.part())) sc_.skippart();
  } else if (e == event::begun) {
    begun();
  } else if (e == event::ended && at_) {
    bodyended();
  }
  return wantsmore();
}

bool createspool(std::optional<platform::spool>& spool, const std::string& what,
                 runoutcome& outcome) {
  spool.emplace();
  if (spool->create()) return true;
  platform::report(what, spool->error());
  spool.reset();
  outcome.fail(exitcode::output);
  return false;
}

// A part line of a file: true when its body is to be read into the file's spool.
bool partassembly::started(const codec::partline& p) {
  assembly* a = find(p);
  if (a == nullptr && (everyfile_ || files_.empty())) {
    files_.push_back(std::make_unique<assembly>());
    a = files_.back().get();
    a->id = p;
    a->firstseen = sc_.partlineno();
    byid_[idof(p)] = a;
    if (!spool_ && !createspool(spool_, "a spool for " + shownname(p.name), outcome_)) {
      a->finished = true;
    } else if (!p.posting && p.index != 1 && placing_ == nullptr) {
      // Its first part is not the first: the file cannot be written as it comes, so its parts
      // wait where it will be made, each at its place.
      placed_.emplace();
      if (to_.placein(p, *placed_)) {
        placing_ = a;
      } else {
        placed_.reset();
      }
    }
  }
  if (a == nullptr || a->finished) return false;
  const auto same = a->got.find(p.index);
  // A posting's piece has no offset of its own: it waits at the one its number gives, as far
  // as the file can stand there.
  std::uint64_t slotat = 0;
  if (a == placing_ && p.posting && same == a->got.end() && !slotof(*a, p.index, slotat) &&
      !unplaced(nullptr)) {
    unplacefailed(*a);
    return false;
  }
  // Until the first piece's size is known the others' places are not: it waits in the spool.
  const bool aside = a == placing_ && p.posting && p.index == 1 && same == a->got.end();
  const std::uint64_t at = a != placing_ || aside ? spoolend_ : p.posting ? slotat : p.from;
  at_ = std::make_unique<current>(
      current{a, p, sc_.partlineno(), same != a->got.end(), 0, at, false, false, aside});
  // The next part of the file being written as it comes goes straight on after it.
  at_->direct = a == streaming_ && !at_->duplicate && p.index == a->streamnext &&
                (p.posting || p.from == a->streamed);
  // Its numbers must agree with the parts that came before.
  if (!at_->duplicate && !p.posting) {
    for (const auto& [index, q] : a->got) {
      const bool fits = index < p.index
                            ? q.to <= p.from && (index + 1 != p.index || q.to == p.from)
                            : p.to <= q.from && (p.index + 1 != index || p.to == q.from);
      if (!fits) {
        damaged(*at_, "its bytes do not follow on from the other parts");
        at_.reset();
        return false;
      }
    }
  }
  return true;
}

// The part's body has ended: it is taken, or it fails its file.
void partassembly::bodyended() {
  const std::unique_ptr<current> done = std::move(at_);
  const current& c = *done;
  assembly& a = *c.a;
  codec::partline p = c.p;
  const codec::beginline& begin = sc_.begin();
  const auto bad = [&](const std::string& why, exitcode code = exitcode::baddata) {
    damaged(c, why, code);
  };
  if (!sc_.reached() || begin.which != codec::formof(p.m) ||
      (p.index == 1 && begin.name != p.name && !p.posting))
    return bad(p.index == 1 ? "no begin line of that file follows its part line"
                            : "no body follows its part line");
  const codec::status st = sc_.code();
  // A first piece whose body is whole by itself is a file of its own: the subject numbered
  // files ("beach.jpg [1/3]"), not pieces of one.
  if (p.posting && p.index == 1 && p.count > 1 && st == codec::status::done && !c.duplicate &&
      a.got.empty()) {
    byid_.erase(idof(c.p));
    p.count = a.id.count = 1;
  }
  const bool last = p.index == p.count;
  // A yEnc part is checked by its own =yend line: it ends there, whole, or fails.
  const bool yenc = p.m == codec::method::yenc;
  if (st == codec::status::baddata || st == codec::status::badsize || st == codec::status::badcrc ||
      (last && st == codec::status::noendline)) {
    const failure f =
        failurefor(runkind::parts, {st, codec::formof(p.m), false, sc_.badcharacter()});
    const bool online = st == codec::status::baddata && sc_.badcharacter() >= 0;
    return bad(online ? f.why + ", on line " + std::to_string(sc_.line()) : f.why, f.code);
  }
  const std::uint64_t expected = p.posting ? c.written : p.to - p.from;
  if (c.written != expected || (last && st != codec::status::done) ||
      (!last && st != (yenc ? codec::status::done : codec::status::truncated)))
    return bad(c.written > expected   ? "it holds more bytes than its part line says"
               : c.written < expected ? "its body breaks off"
                                      : "its body does not end where its part line says");
  if (c.duplicate) {
    const piece& before = a.got[p.index];
    const bool same = p.posting ? before.to - before.from == c.written
                                : before.from == p.from && before.to == p.to;
    if (c.differs || !same) bad("it came before with other bytes");
    return;
  }
  a.got[p.index] = {p.from, p.posting ? c.written : p.to, c.spoolat, sc_.partcrc32(), !c.direct};
  if (p.posting) {
    if (a.got.size() == 1) a.id.m = sc_.found();
    // The file is named as its begin line names it, whatever the subject said.
    if (p.index == 1) a.id.name = begin.name;
    a.place();
  }
  if (yenc && sc_.filecrc32()) a.crc = sc_.filecrc32();
  // The next part's body follows this one's in the spool; a part that failed is written over.
  if (!c.direct && (&a != placing_ || c.aside)) spoolend_ = c.spoolat + expected;
  if (c.aside && &a == placing_) {
    if (!placefirst(a)) return unplacefailed(a);
  } else if (p.posting && !last && p.index != 1 && !c.direct) {
    if (&a == placing_ && expected != a.slot) {
      // A piece shorter than the others: the places worked out for those after it are wrong.
      if (!unplaced(nullptr)) return unplacefailed(a);
    } else if (placing_ == nullptr && streaming_ != &a && expected > 0 && !a.triedplacing &&
               a.got.size() < a.id.count) {
      placeposting(a, expected);
    }
  }
  if (p.index == 1) a.begun = true, a.begin = begin, a.beginline = sc_.beginlineno();
  if (last) a.ended = true;
  if (c.direct) {
    // A posting's piece has no offsets of its own: it ends where its bytes do.
    a.streamed += expected;
    ++a.streamnext;
  }
  if (streaming_ == &a) drain(a);
  if (a.finished) return;
  if (a.whole()) {
    if (a.crc && *a.crc != a.combinedcrc())
      return fail(&a, r_.locate(a.firstseen).first + ": " + shownname(a.id.name) +
                          ": the CRC-32 of the whole file is not the one its =yend lines give");
    a.finished = true;
    if (streaming_ == &a) {
      streaming_ = nullptr;
      to_.streamclose();
      return;
    }
    if (&a == placing_ && a.id.posting) {
      // Its offsets are known now: the places worked out must be theirs, or it is copied.
      bool right = true;
      for (const auto& [index, q] : a.got) right = right && q.spoolat == q.from;
      if (!right && !unplaced(nullptr)) return unplacefailed(a);
      // Its room was reserved by a guess: what lies beyond its bytes is given back.
      if (right) (void)platform::releasebeyond(placed_->fd(), a.id.total);
    }
    piecereader bytes(a.got, spoolof(&a), &a == placing_);
    to_.whole(a.id, a.begin, bytes, a.beginline);
    if (&a == placing_) unplace();
  }
}

// The part cannot be: its file fails, with the part named.
void partassembly::damaged(const current& c, const std::string& why, exitcode code) {
  // A posting numbered by gap lines alone has no name until its first piece's begin line.
  const std::string& name = c.a->id.name;
  fail(c.a,
       r_.where(c.lineno) + ": part " + std::to_string(c.p.index) + " of " +
           std::to_string(c.p.count) +
           (name.empty() && c.p.posting ? "" : " of " + shownname(name)) + ": " + why,
       code);
}

// The file cannot be made whole: reported with the line that tells why, and no output.
void partassembly::fail(assembly* a, const std::string& why, exitcode code) {
  std::uint64_t decoded = 0;
  if (a != nullptr) letgo(*a);
  if (a != nullptr) {
    a->finished = true;
    for (const auto& got : a->got) decoded += got.second.to - got.second.from;
  }
  to_.failed(a != nullptr ? &a->id : nullptr, a != nullptr && a->begun ? &a->begin : nullptr,
             decoded, why, code);
  outcome_.fail(code);
}

void partassembly::finish() {
  for (auto& a : files_) {
    if (a->finished) continue;
    const bool unnamed = a->id.name.empty() && a->id.posting;
    fail(a.get(), r_.locate(a->firstseen).first + ": " +
                      (unnamed ? "" : shownname(a->id.name) + ": ") + a->missing());
  }
}

}  // namespace vorn::driver
