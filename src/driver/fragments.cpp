#include "driver/fragments.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "codec/fragmentbody.hpp"
#include "codec/mime.hpp"
#include "driver/cli.hpp"
#include "driver/failures.hpp"
#include "platform/console.hpp"

namespace vorn::driver {

namespace {

constexpr size_t blocksize = 256 * 1024;
// A message joined from fragments may itself be a fragment (RFC 2046 allows it); joins inside
// joins go this deep, and the fragments any deeper are read as text.
constexpr unsigned joindepth = 4;

// A hash of a fragment's text, the same however it is cut into chunks: a fragment that comes
// twice is taken once only with the same text.
struct texthash {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ull;
  }
};

struct piece {
  std::uint64_t spoolat = 0, size = 0, hash = 0;
  // The first fragment's header fields that the joined message keeps stand in the spool just
  // before its text: so many bytes of them.
  std::uint64_t headersize = 0;
  std::uint64_t lines = 0;      // its lines (each ends in a newline)
  std::uint64_t beginline = 0;  // the input line its text follows (its header block's end)
};

}  // namespace

std::string fragmentsmissing(const std::string& id, std::uint64_t total,
                             const std::set<std::uint64_t>& got) {
  const std::uint64_t highest = got.empty() ? 0 : *got.rbegin();
  const std::uint64_t upto = total != 0 ? total : highest;
  std::string list;
  size_t count = 0;
  for (std::uint64_t i = 1; i <= upto; ++i) {
    if (got.contains(i)) continue;
    if (++count == 6) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + std::to_string(i);
  }
  const std::string of = " of message " + shownname(id) + " never came";
  if (total != 0)
    return (count == 1 ? "fragment " : "fragments ") + list + " of " + std::to_string(total) + of;
  // The last fragment, which alone must tell the count, never came.
  if (count == 0) return "the last fragment" + of;
  return (count == 1 ? "fragment " : "fragments ") + list + " and the last" + of;
}

// One message, as its fragments arrive.
struct fragmentassembly::message {
  std::string id;
  std::uint64_t total = 0;  // 0 until a fragment tells it
  std::map<std::uint64_t, piece> got;
  std::uint64_t firstseen = 0;  // the input line of the first of its fragments read
  bool finished = false;        // joined, or failed
};

// The fragment whose text the scan is reading.
struct fragmentassembly::current {
  message* m;
  std::uint64_t number, total;
  std::uint64_t beginline;
  std::uint64_t spoolat;
  std::uint64_t headersize = 0;
  std::uint64_t written = 0, lines = 0;
  texthash hash;
  bool skip = false;  // its message is done with: its text is read past
};

namespace {

// The lines of a joined message, told as the input lines they came from: its header fields
// as the first fragment's header block's end, the rest of each fragment's text as it stood.
class joinedlines : public reader::linemap {
 public:
  // A run of the joined text's lines: `lines` of them, the first on input line base + 1.
  struct run {
    std::uint64_t lines, base;
  };
  joinedlines(std::uint64_t headerlines, std::uint64_t headerline, std::vector<run> runs)
      : headerlines_(headerlines), headerline_(headerline), runs_(std::move(runs)) {}
  std::uint64_t inputline(std::uint64_t line) const override {
    if (line <= headerlines_) return headerline_;
    line -= headerlines_;
    for (const run& r : runs_) {
      if (line <= r.lines) return r.base + line;
      line -= r.lines;
    }
    return runs_.back().base + runs_.back().lines + line;
  }

 private:
  std::uint64_t headerlines_, headerline_;
  std::vector<run> runs_;
};

// The header block of the message inside the first fragment, at the start of `text`: the
// fields of it the joined message keeps, appended to `kept`; returns the bytes and lines the
// block takes before the empty line that ends it, or 0 when no such line ends it in `text`.
std::pair<size_t, std::uint64_t> enclosedheader(std::string_view text, std::string& kept) {
  std::string fields;
  bool keeping = false;
  std::uint64_t lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return {0, 0};
    const std::string_view line = text.substr(at, nl - at);
    if (line.empty()) {
      kept += fields;
      return {at, lines};
    }
    if (line.front() != ' ' && line.front() != '\t') {
      const size_t colon = line.find(':');
      keeping =
          colon != std::string_view::npos && codec::mime::enclosedfield(line.substr(0, colon));
    }
    if (keeping) fields.append(line).append("\n");
    at = nl + 1;
  }
  return {0, 0};
}

}  // namespace

fragmentassembly::fragmentassembly(reader& r, codec::scan& sc, const codec::scanoptions& o,
                                   scansink& next, partfiles& files, runoutcome& outcome)
    : r_(r), sc_(sc), options_(o), next_(next), files_(files), outcome_(outcome) {}

fragmentassembly::~fragmentassembly() = default;

codec::outbuffer fragmentassembly::room() {
  if (!at_) return next_.room();
  scratch_.resize(blocksize);
  return {scratch_.data(), scratch_.size(), 0};
}

void fragmentassembly::wrote(size_t n) {
  if (!at_) return next_.wrote(n);
  current& c = *at_;
  if (c.skip || n == 0) return;
  if (!spool_->writeat(scratch_.data(), n, c.spoolat + c.written)) return writefailed();
  c.hash.add(scratch_.data(), n);
  c.lines += static_cast<std::uint64_t>(std::count(scratch_.data(), scratch_.data() + n, '\n'));
  c.written += n;
}

bool fragmentassembly::take(codec::scan::event e) {
  using event = codec::scan::event;
  if (e == event::begun && sc_.begin().fragment != 0) {
    started();
    return true;
  }
  if (at_) return e == event::ended ? ended() : true;
  // Nothing of the input follows: the messages still waiting fail before the run hears of it,
  // and a message that failed is told of instead of "no begin line".
  const bool last = e == event::ended && sc_.code() == codec::status::nobegin;
  if (joining_ == 0 && (e == event::end || last)) finish();
  if (last && failed_) return true;
  return next_.take(e);
}

void fragmentassembly::started() {
  const codec::beginline& b = sc_.begin();
  // Lines inside a joined message are kept as the input lines they came from.
  const std::uint64_t line =
      r_.joined != nullptr ? r_.joined->inputline(sc_.beginlineno()) : sc_.beginlineno();
  auto& slot = byid_[b.fragmentid];
  if (!slot) {
    slot = std::make_unique<message>();
    slot->id = b.fragmentid;
    slot->firstseen = line;
    order_.push_back(slot.get());
  }
  message& m = *slot;
  at_ = std::make_unique<current>(
      current{&m, b.fragment, b.fragments, line, spoolend_, 0, 0, 0, {}, m.finished});
  if (at_->skip) return;
  if (!spool_ && !createspool(spool_, "a spool for message " + shownname(m.id), outcome_)) {
    at_->skip = true;
    m.finished = true;
    return;
  }
  // The first fragment's header fields wait in the spool too, before its text.
  const std::string& headers = b.fragmentheaders;
  if (headers.empty()) return;
  if (!spool_->writeat(headers.data(), headers.size(), spoolend_)) return writefailed();
  at_->headersize = headers.size();
  at_->spoolat += headers.size();
}

// The fragment's text has ended: it is taken, or fails its message; the message is joined
// once it is complete.
bool fragmentassembly::ended() {
  const std::unique_ptr<current> done = std::move(at_);
  const current& c = *done;
  message& m = *c.m;
  if (c.skip || m.finished) return true;
  const std::string which =
      "fragment " + std::to_string(c.number) + " of message " + shownname(m.id);
  const auto bad = [&](const std::string& why) {
    const reader::linemap* joined = std::exchange(r_.joined, nullptr);
    fail(m, r_.where(c.beginline) + ": " + which + ": " + why);
    r_.joined = joined;
    return true;
  };
  if (sc_.code() == codec::status::baddata)
    return bad("a line longer than " + std::to_string(codec::fragmentlinekeep) + " characters");
  if (const auto before = m.got.find(c.number); before != m.got.end()) {
    // The same fragment again (a message sent twice) is read once.
    if (before->second.size != c.written || before->second.hash != c.hash.h)
      return bad("it came before with other text");
    return true;
  }
  if (c.total != 0) {
    if (m.total != 0 && m.total != c.total)
      return bad("it gives " + std::to_string(c.total) + " fragments, another gave " +
                 std::to_string(m.total));
    m.total = c.total;
  }
  if (m.total != 0 && (c.number > m.total || (!m.got.empty() && m.got.rbegin()->first > m.total)))
    return bad("its message has only " + std::to_string(m.total) + " fragments");
  m.got[c.number] = {c.spoolat, c.written, c.hash.h, c.headersize, c.lines, c.beginline};
  spoolend_ = c.spoolat + c.written;
  if (m.total == 0 || m.got.size() != m.total) return true;
  m.finished = true;
  return join(m);
}

// Reads the joined message, from the first fragment's header fields and the spool, through
// a scan of its own put in the run's place, so every sink reads it as it reads the input.
bool fragmentassembly::join(message& m) {
  // The header fields: the first fragment's own that the message keeps, then those of the
  // message inside it that are about its content; then the rest of the texts in order.
  const piece& first = m.got.begin()->second;
  std::string headers(static_cast<size_t>(first.headersize), '\0');
  if (spool_->readat(headers.data(), headers.size(), first.spoolat - first.headersize) !=
      headers.size())
    return spoolfailed(m);
  std::vector<char> block(blocksize);
  const size_t look =
      static_cast<size_t>(std::min<std::uint64_t>(first.size, codec::mime::fragmentheaderkeep));
  if (spool_->readat(block.data(), look, first.spoolat) != look) return spoolfailed(m);
  const auto [skipbytes, skiplines] = enclosedheader(std::string_view(block.data(), look), headers);
  std::vector<joinedlines::run> runs;
  for (const auto& [number, q] : m.got) runs.push_back({q.lines, q.beginline});
  runs.front().lines -= skiplines, runs.front().base += skiplines;
  const joinedlines lines(
      static_cast<std::uint64_t>(std::count(headers.begin(), headers.end(), '\n')), first.beginline,
      std::move(runs));

  codec::scanoptions o = options_;
  o.fragments = joining_ + 1 < joindepth;
  codec::scan joined(o);
  // The run's scan and line numbers come back however the reading ends.
  struct inplace {
    fragmentassembly& a;
    codec::scan& other;
    const reader::linemap* before;
    inplace(fragmentassembly& f, codec::scan& o, const reader::linemap& map)
        : a(f), other(o), before(f.r_.joined) {
      std::swap(a.sc_, other);
      a.r_.joined = &map;
      ++a.joining_;
    }
    ~inplace() {
      std::swap(a.sc_, other);
      a.r_.joined = before;
      --a.joining_;
    }
  } guard(*this, joined, lines);

  auto at = m.got.begin();
  std::uint64_t offset = skipbytes;
  bool headersgiven = false, ended = false;
  codec::inbuffer in;
  for (;;) {
    if (in.pos == in.size && !ended) {
      if (!headersgiven) {
        headersgiven = true;
        in = {headers.data(), headers.size(), 0};
      } else {
        while (at != m.got.end() && offset == at->second.size) ++at, offset = 0;
        if (at == m.got.end()) {
          ended = true;
          in = {};
        } else {
          const size_t want =
              static_cast<size_t>(std::min<std::uint64_t>(block.size(), at->second.size - offset));
          const size_t got = spool_->readat(block.data(), want, at->second.spoolat + offset);
          if (got == 0) return spoolfailed(m);
          offset += got;
          in = {block.data(), got, 0};
        }
      }
    }
    codec::outbuffer out = room();
    const codec::scan::event e = sc_.next(in, out, ended);
    wrote(out.pos);
    if (e == codec::scan::event::more) continue;
    if (e == codec::scan::event::end) return true;
    // The joined message's own end is not the input's.
    if (e == codec::scan::event::ended && sc_.code() == codec::status::nobegin) continue;
    if (!take(e)) return false;
  }
}

// The spool took not all of the fragment being read: its message is done with, the run fails.
void fragmentassembly::writefailed() {
  current& c = *at_;
  platform::report("the spool of message " + shownname(c.m->id), spool_->error());
  c.skip = true;
  c.m->finished = true;
  outcome_.fail(exitcode::output);
}

bool fragmentassembly::spoolfailed(const message& m) {
  platform::report("the spool of message " + shownname(m.id),
                   spool_->error() != 0 ? spool_->error() : EIO);
  outcome_.fail(exitcode::output);
  return true;
}

void fragmentassembly::fail(message& m, const std::string& why) {
  m.finished = true;
  failed_ = true;
  files_.failed(nullptr, nullptr, 0, why, exitcode::baddata);
  outcome_.fail(exitcode::baddata);
}

void fragmentassembly::finish() {
  for (message* m : order_) {
    if (m->finished) continue;
    std::set<std::uint64_t> got;
    for (const auto& [number, q] : m->got) got.insert(number);
    fail(*m, r_.locate(m->firstseen).first + ": " + fragmentsmissing(m->id, m->total, got));
  }
}

}  // namespace vorn::driver
