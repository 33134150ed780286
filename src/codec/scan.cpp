// The scan of an input: the entry decoder over the text the part cutter ends at each part
// line, and after a part line that part's body and the text after it, told as events.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/core.hpp"
#include "codec/parts.hpp"

namespace vorn::codec {

namespace {

// The posting's piece `next` is the one right after `p`: the same posting, the next number.
bool nextpiece(const partline& p, const partline& next) {
  return p.posting && p.index + 1 == next.index && p.name == next.name && p.count == next.count;
}

}  // namespace

struct scan::state {
  // Where the reading is: the text before the first part line, a part line just reported,
  // a part's body, the text after a part's body, the rest of a text whose decoder found no
  // begin line (read past up to the next part line), and the input's end.
  enum class stage { text, partline, partbody, tail, skipping, over };

  explicit state(const scanoptions& o) : opt(o) { startdecoder(opt.m, opt.analyzeonly, 0); }

  const scanoptions opt;
  partcutter cut;
  stage at = stage::text;
  std::optional<decoder> d;
  std::uint64_t base = 0;  // the input lines before the current decoder's text
  bool reported = true;    // the current decoder's entries are events
  bool announced = false;  // begun was told for the current entry
  status last = status::more;
  bool endedtold = false;  // ended was told for the current entry
  std::vector<gap> gaps;
  size_t gapat = 0;

  // What the events tell.
  beginline begin;
  method found = method::none;
  bool inpart = false;
  std::uint64_t beginat = 0;
  status code = status::done;
  std::uint64_t line = 0;
  std::vector<std::uint64_t> place;
  bool reached = false;
  int badchar = -1;
  unsigned tolerances = 0;
  gap lastgap;
  partline part;
  bool partdamaged = false;
  std::uint64_t partlineno = 0;

  void startdecoder(method m, bool analyze, std::uint64_t before) {
    d.emplace(m, opt.set, analyze);
    if (opt.fragments) d->fragments();
    base = before;
    announced = endedtold = pending = false;
    skipped = 0;
    last = status::more;
  }

  // The text after a part's body (or after its part line, when the body is not read): its
  // entries are read as the options say. What the part's decoder kept comes first.
  void starttail(std::uint64_t before, bool fromdecoder) {
    // Inside a part whose transfer encoding is undone, the text after the body is known only
    // decoded, and only as far as the slices reached: it is read on decoded, by the next
    // decoder, with the lines counted as they were.
    std::optional<decoder> ended;
    if (fromdecoder && d->intransfer()) {
      ended.emplace(std::move(*d));
      before = base;
    } else if (fromdecoder) {
      // What it kept stood before the Ctrl-Z that ended its part's text, which goes back
      // after it: the text after the body ends there, as when the slices had not reached it.
      cut.pushback(d->atctrlz() ? std::string(d->kept()) + ctrlz : d->kept());
    }
    reported = opt.tailentries;
    startdecoder(opt.tailentries ? opt.m : method::none, opt.analyzeonly || !opt.tailentries,
                 before);
    if (ended) d->goeson(*ended);
    at = stage::tail;
    inpart = false;
  }

  // A numbered posting's piece: its text is read as any (its header block first), and its
  // first entry tells whether it holds the piece's body.
  void startposting(partline p) {
    startdecoder(opt.m, opt.analyzeonly, cut.lines() - cut.reread());
    if (p.index > 1) d->postingbody();
    reported = true;
    inpart = false;
    at = stage::text;
    posting = std::move(p);
    postingline = cut.partlineno();
    pending = true;
  }

  void startpartbody() {
    startdecoder(part.m, opt.analyzeonly, cut.lines());
    // The first part holds the begin line; every other starts at its body.
    if (part.index > 1) d->partbody(formof(part.m));
    cut.bodyonly(true, formof(part.m), part.index == 1);
    reported = true;
    inpart = true;
    at = stage::partbody;
  }

  status step(inbuffer& in, outbuffer& out, bool ended) {
    // No room before the entry's begun event: its output is not open yet. A yEnc part the
    // caller skips is decoded into nothing.
    outbuffer none{out.data, 0, 0};
    if (discard) discarded.resize(64 * 1024), none = {discarded.data(), discarded.size(), 0};
    outbuffer& o = reported && announced && !discard ? out : none;
    if (!opt.parts) return ended ? d->finish(o) : d->decode(in, o);
    return cut.step(*d, in, o, ended);
  }

  event read(inbuffer& in, outbuffer& out, bool ended) {
    for (;;) {
      if (reported && !announced && d->inbody()) {
        // A yEnc part tells its place first, as a part line does.
        if (!yencasked) {
          yencasked = true;
          if (d->yencpart(part)) {
            partdamaged = false;
            partlineno = base + d->line() - 1;
            inpart = yencpart = true;
            return event::part;
          }
        }
        if (pending) {
          // The piece's first entry is its body when it is one of the UU form: its begin
          // line for the first piece, body lines alone for a later one.
          const beginline& b = d->begin();
          if (b.fragment == 0 &&
              (posting.index == 1 ? b.which == form::uu && !b.mime : d->headless())) {
            // Right after the piece before it: the lines between are told as a posting's
            // gap always was.
            if (!gaptold && nextpiece(follows, posting)) {
              gaptold = true;
              lastgap = {followsat, base + d->line()};
              return event::gap;
            }
            pending = gaptold = false;
            follows = {};
            part = std::move(posting);
            partdamaged = false;
            partlineno = postingline;
            inpart = true;
            at = stage::partbody;
            return event::part;
          }
          pending = false;
        }
        follows = {};
        announced = true;
        begin = d->begin();
        found = d->found();
        beginat = base + d->line();
        return event::begun;
      }
      if (gapat < gaps.size()) {
        lastgap = gaps[gapat++];
        skipped += lastgap.last + 1 - lastgap.first;
        return event::gap;
      }
      if (last == status::more) {
        last = step(in, out, ended);
        if (reported)
          for (gap& g : d->takegaps()) {
            g.first += base, g.last += base;
            gaps.push_back(std::move(g));
          }
        if (gapat == gaps.size()) gaps.clear(), gapat = 0;
        if (last == status::more && gaps.empty() && (announced || !d->inbody() || !reported))
          return event::more;
        continue;
      }
      return entryended();
    }
  }

  // The current decoder's entry has ended with `last`.
  event entryended() {
    code = last;
    line = base + d->line();
    place = d->decodedplace();
    reached = d->inbody();
    badchar = d->badcharacter();
    tolerances = d->tolerances();
    // A begin line whose body fits no method is still the entry's.
    begin = d->begin();
    found = d->found();
    partcrc = d->crc32();
    filecrc = d->filecrc32();
    if (at == stage::partbody) {
      cut.bodyonly(false);
      endedtold = true;
      // A posting's piece cut off by the next one's header: that one may follow on.
      follows = {};
      if (part.posting && last == status::truncated)
        follows = part, followsat = beginat + d->bodylines() + skipped + 1;
      return event::ended;
    }
    if (last == status::nobegin) {
      // The decoder's text is over: what it left of its part (after a Ctrl-Z) is read past.
      at = stage::skipping;
      return event::more;
    }
    if (reported) {
      endedtold = true;
      return event::ended;
    }
    d->next();
    announced = false;
    last = status::more;
    endyencpart();
    return event::more;
  }

  void endyencpart() {
    yencasked = discard = false;
    if (yencpart) inpart = yencpart = false;
  }

  event next(inbuffer& in, outbuffer& out, bool ended) {
    for (;;) {
      switch (at) {
        case stage::over: return event::end;
        case stage::partline: {
          partline p;
          partdamaged = cut.takepart(p) != partkind::yes;
          if (!partdamaged && p.posting) {
            startposting(std::move(p));
            continue;
          }
          part = std::move(p);
          // A damaged part line tells no file: its text is read as after a body.
          if (partdamaged) {
            starttail(cut.lines(), false);
          } else {
            startpartbody();
          }
          return event::part;
        }
        case stage::skipping: {
          if (opt.parts && !cut.skip(in, ended)) return event::more;
          if (opt.parts && cut.atpart()) {
            // Lines are counted from the first part line on.
            if (!counting) cut.countfrom(base + d->line()), counting = true;
            at = stage::partline;
            partlineno = cut.partlineno();
            continue;
          }
          at = stage::over;
          inpart = false;
          return event::ended;
        }
        case stage::text:
        case stage::tail:
        case stage::partbody: {
          if (endedtold) {
            endedtold = false;
            if (at == stage::partbody && d->atctrlz() && d->kept().empty() && !d->intransfer()) {
              // A Ctrl-Z ends the text of its own part only: the rest of it, up to the next
              // part line, is read past, however the slices fall.
              inpart = false;
              code = status::nobegin, reached = false;
              at = stage::skipping;
              continue;
            } else if (at == stage::partbody) {
              starttail(line, true);
            } else {
              d->next();
              announced = false;
              last = status::more;
              endyencpart();
            }
          }
          const event e = read(in, out, ended);
          if (e == event::more && at == stage::skipping) continue;
          return e;
        }
      }
    }
  }

  void skippart() {
    if (yencpart) discard = true;
    if (at == stage::partbody && inpart) {
      cut.bodyonly(false);
      starttail(base + d->line(), true);
    }
  }

  partline posting;  // the piece of a numbered posting whose text is read
  std::uint64_t postingline = 0;
  bool pending = false;  // its first entry has not begun
  bool gaptold = false;  // the lines before its body were told as a gap
  partline follows;      // the piece whose body the last ended, from line followsat on
  std::uint64_t followsat = 0;
  std::uint64_t skipped = 0;  // lines of the entry's gaps
  bool counting = false;
  bool yencasked = false;  // whether the entry is a yEnc part was asked
  bool yencpart = false;   // it is: the part event was told
  bool discard = false;    // the caller skipped it
  std::vector<char> discarded;
  std::uint32_t partcrc = 0;
  std::optional<std::uint32_t> filecrc;
};

scan::scan(const scanoptions& options) : s_(std::make_unique<state>(options)) {}
scan::scan(scan&&) noexcept = default;
scan& scan::operator=(scan&&) noexcept = default;
scan::~scan() = default;

scan::event scan::next(inbuffer& in, outbuffer& out, bool ended) {
  return s_->next(in, out, ended);
}
void scan::newinput() noexcept {
  s_->d->newinput();
}
void scan::skippart() {
  s_->skippart();
}
const beginline& scan::begin() const noexcept {
  return s_->begin;
}
method scan::found() const noexcept {
  return s_->found;
}
bool scan::inpart() const noexcept {
  return s_->inpart;
}
std::uint64_t scan::beginlineno() const noexcept {
  return s_->beginat;
}
status scan::code() const noexcept {
  return s_->code;
}
std::uint64_t scan::line() const noexcept {
  return s_->line;
}
const std::vector<std::uint64_t>& scan::decodedplace() const noexcept {
  return s_->place;
}
bool scan::reached() const noexcept {
  return s_->reached;
}
int scan::badcharacter() const noexcept {
  return s_->badchar;
}
unsigned scan::tolerances() const noexcept {
  return s_->tolerances;
}
gap scan::lastgap() const noexcept {
  return s_->lastgap;
}
const partline& scan::part() const noexcept {
  return s_->part;
}
bool scan::partdamaged() const noexcept {
  return s_->partdamaged;
}
std::uint64_t scan::partlineno() const noexcept {
  return s_->partlineno;
}
std::uint32_t scan::partcrc32() const noexcept {
  return s_->partcrc;
}
std::optional<std::uint32_t> scan::filecrc32() const noexcept {
  return s_->filecrc;
}
bool scan::mayskiplines(bool& blanks) const noexcept {
  const state& s = *s_;
  // Line numbers past the first part line are counted by the cutter too.
  return s.at == state::stage::text && s.reported && s.announced && s.last == status::more &&
         s.gapat == s.gaps.size() && !s.discard && !s.counting && s.cut.idle() &&
         s.d->mayskiplines(blanks);
}
void scan::skiplines(std::uint64_t lines, bool blank) noexcept {
  s_->d->skiplines(lines, blank);
}

}  // namespace vorn::codec
