// The entry decoder: the phases of an entry (begin-line search, the look-ahead after a begin
// line, method detection, the body, the end line) composed from their pieces. The text source
// gives the text in DOS text mode, the framing finds where an entry starts and what ends its
// body, and each body reads itself up to that. Whole full lines go to the kernels straight
// from the caller's slice; every other line is gathered (in part, when it is long) and read
// by the general path.
#include <string>
#include <utility>
#include <vector>

#include "codec/base64body.hpp"
#include "codec/entry.hpp"
#include "codec/entryframing.hpp"
#include "codec/fragmentbody.hpp"
#include "codec/kernels.hpp"
#include "codec/lines.hpp"
#include "codec/methodwindow.hpp"
#include "codec/textsource.hpp"
#include "codec/transfer.hpp"
#include "codec/uubody.hpp"
#include "codec/yencbody.hpp"

namespace vorn::codec {

// Owns the phase of the entry and the pieces that read it, and moves the entry from one
// piece to the next.
struct decoder::state {
  enum class phase { search, lookahead, detect, body, base64, yenc, afterbody, fragment };

  state(method given_, isa s, bool a)
      : given(given_),
        analyze(a),
        k(kernelsfor(s)),
        search(given_, a || given_ == method::none ? form::either : formof(given_)),
        ends(given_),
        uu(k, a, search.accept(), text, e, ends),
        b64(k, a, text, e, ends),
        yb(a, k, text, e, ends),
        fb(text, e, ends) {}

  const method given;
  const bool analyze;
  const kernels& k;
  phase ph = phase::search;
  textsource text;
  entry e;
  beginsearch search;
  bodyend ends;
  methodwindow window;
  uubody uu;
  base64body b64;
  yencbody yb;
  fragmentbody fb;
  // A later piece of a numbered posting: a whole body line may start the first entry's body.
  bool seekbody = false;
  bool headless = false;
  // The parts whose text is read decoded: they outlast the entries found in them.
  transferstack xfer;
  std::vector<gap> gaps;  // skipped lines, their places told while the parts they stand in last

  // The entry is open and its next text is the input's own lines: none held, taken ahead or
  // from a part's text being decoded, and the input not at its end.
  bool oninputlines() const {
    return !e.ended() && !xfer.active() && !text.holding() && !text.eof && text.ahead.empty();
  }

  // The body's gaps with their places, before a part whose text they stand in ends.
  void placegaps() {
    for (gap& g : uu.takegaps()) {
      const std::uint64_t after = g.last - g.first;
      g.decoded = xfer.place(g.first);
      g.first = xfer.inputline(g.first);
      g.last = g.first + after;
      // As many as the body keeps: a caller that never asks holds no more.
      if (gaps.size() < 1000) gaps.push_back(std::move(g));
    }
  }

  void reset() {
    seekbody = headless = false;
    ph = phase::search;
    e = {};
    text.clearline();
    text.lookfresh();
    window.reset();
    uu.reset();
    b64.reset();
    yb.reset();
    fb.reset();
    ends.reset();
  }

  void startbody(form which) {
    e.started = true;
    if (e.begin.fragment != 0) {
      // A message/partial fragment: its text is kept as it stands.
      ph = phase::fragment, e.m = method::base64;
    } else if (which == form::base64) {
      ph = phase::base64, e.m = method::base64;
      b64.begin();
    } else if (which == form::yenc) {
      ph = phase::yenc, e.m = method::yenc;
      yb.begin(search.yheader());
    } else if (given != method::none && !analyze) {
      ph = phase::body, e.m = given;
    } else {
      ph = phase::detect;
      e.started = false;  // until the method is found
    }
  }

  step run(slice& s, outbuffer& out) {
    for (;;) {
      if (e.ended()) return step::go;
      step r = step::go;
      switch (ph) {
        case phase::search: r = searchstep(s); break;
        case phase::lookahead: r = lookahead(s); break;
        case phase::detect: r = window.take(s, text, e.prefix) ? decide(false) : step::stop; break;
        case phase::body: r = uu.read(s, out); break;
        case phase::base64: r = b64.read(s, out); break;
        case phase::yenc: r = yb.read(s, out); break;
        case phase::afterbody: r = ends.readendline(s, text, e, search.accept()); break;
        case phase::fragment: r = fb.read(s, out); break;
      }
      if (ph == phase::body && uu.atendline()) ph = phase::afterbody;
      if (r != step::go) return r;
    }
  }

  step searchstep(slice& s) {
    if (!text.gather(s, beginlinekeep)) return step::stop;
    return takebeginline();
  }

  step takebeginline() {
    ++text.lineno;
    if (ends.partstarts(text, e.begin)) {
      // A base64 attachment's header block ended: its body is the entry's.
      e.prefix.clear();
      startbody(form::base64);
      if (ends.bodyatline()) {
        // No empty line ended the header block: this line is the body's first.
        e.tolerances |= headerblockended;
        text.ahead = text.line + "\n";
        text.clearline();
        --text.lineno;
        return step::replay;
      }
      text.clearline();
      return step::go;
    }
    if (const mime::transfer t = ends.decodedpart(); t != mime::transfer::none && !xfer.full()) {
      // The part's text is read with its transfer encoding undone; the decoder reads on in it.
      const bool first = ends.bodyatline();
      if (first) --text.lineno;
      xfer.start(t, ends.depth(), text.lineno, text.line, first);
      text.clearline();
      return step::replay;
    }
    if (search.consider(text)) {
      ph = phase::lookahead;
    } else if (seekbody && !xfer.active() && startsbody()) {
      // The line is the body's first: it is read again as one, counted once. A piece's body is
      // of the input's own lines, as the cutter that found the piece reads them, never of a
      // part's decoded text.
      text.ahead = text.line + "\n";
      --text.lineno;
      text.clearline();
      e.begin = {};
      e.prefix.clear();
      headless = true, seekbody = false;
      startbody(form::uu);
      return step::replay;
    }
    text.clearline();
    // A yEnc header is taken at once: the line after it is data that text mode would spoil.
    if (ph == phase::lookahead && search.candidate().which == form::yenc)
      return decidebegin(beginsearch::outcome::taken);
    return step::go;
  }

  // A whole body line of either UU alphabet: no line of headers or words is one.
  bool startsbody() const {
    if (text.length != text.line.size() || text.line.empty()) return false;
    for (method m : {method::normaluu, method::xx}) {
      const lineclass c = classify(text.line, text.length, m);
      if (c.kind == linekind::data && c.exact && c.count > 0) return true;
    }
    return false;
  }

  step lookahead(slice& s) {
    const beginsearch::outcome o = search.lookahead(s, text);
    return o == beginsearch::outcome::needmore ? step::stop : decidebegin(o);
  }

  // Takes the candidate begin line, or goes on searching after it; what was looked at is
  // read again either way.
  step decidebegin(beginsearch::outcome o) {
    if (o == beginsearch::outcome::taken) {
      e.begin = search.candidate();
      e.prefix = search.prefix();
      startbody(e.begin.which);
    } else if (o == beginsearch::outcome::nobegin) {
      e.end(status::nobegin, text.lineno);
    } else {
      ph = phase::search;
    }
    return step::replay;
  }

  // The lines held tell the method (or none): they are read again as the body.
  step decide(bool ended) {
    e.m = window.verdict(ended);
    if (e.m == method::none)
      return e.end(analyze ? status::toosmall : status::nomethod, text.lineno);
    ph = phase::body;
    e.started = true;
    window.reset();
    return step::replay;
  }

  // The input has ended: each piece says what that means for it. stop when the output lacks
  // room for a last line.
  step endofinput(outbuffer& out) {
    step r = step::go;
    switch (ph) {
      case phase::search:
        if (text.length > 0) return takebeginline();
        return e.end(status::nobegin, text.lineno);
      case phase::lookahead: return decidebegin(search.lookaheadended(text));
      case phase::detect: return decide(true);
      case phase::body: r = uu.atendofinput(out); break;
      case phase::base64: return b64.atendofinput(out);
      case phase::yenc: return yb.atendofinput(out);
      case phase::afterbody: return ends.endlineended(text, e);
      case phase::fragment: return fb.atendofinput(out);
    }
    if (uu.atendline()) ph = phase::afterbody;
    return r;
  }
};

decoder::decoder(method m, isa set, bool analyzeonly)
    : s_(std::make_unique<state>(m, set, analyzeonly)) {}

decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;
decoder::~decoder() = default;

void decoder::bodyonly(form which) {
  s_->ends.setbare();
  s_->startbody(which);
}

void decoder::partbody(form which) {
  s_->search.forpart(which);
  s_->ph = state::phase::lookahead;
}

void decoder::fragments() {
  s_->ends.allowfragments();
}

void decoder::newinput() noexcept {
  // Lines a fragment's body took ahead of its count come before the new input's first.
  s_->ends.newinput(s_->text.lineno + s_->fb.uncounted() + 1);
  s_->fb.newinput();
}

void decoder::headerfollows() noexcept {
  s_->fb.headerfollows();
}

void decoder::postingbody() {
  s_->seekbody = true;
}

bool decoder::headless() const noexcept {
  return s_->headless;
}

bool decoder::atmessagelevel() const noexcept {
  const state& s = *s_;
  return !s.ends.inmultipart() && !(s.ph == state::phase::fragment && s.ends.fragmentleading()) &&
         !s.xfer.active();
}

bool decoder::holding() const noexcept {
  return s_->text.holding();
}

status decoder::decode(inbuffer& in, outbuffer& out) {
  state& s = *s_;
  textsource& text = s.text;
  for (;;) {
    if (s.e.ended()) return s.e.final;
    if (s.xfer.active()) {
      s.xfer.takeheld(text);
      if (!text.holding() && !text.eof) {
        s.placegaps();
        if (!s.xfer.fill(in, text, s.ends)) return status::more;
        continue;
      }
    }
    const bool held = text.holding();
    if (!held && text.eof) {
      in.pos = in.size;  // nothing after a Ctrl-Z is text
      return finish(out);
    }
    // An empty slice may have no data at all.
    if (!held && in.pos >= in.size) return status::more;
    slice src = held ? text.heldslice() : slice{in.data, in.size, in.pos};
    const step r = s.run(src, out);
    held ? text.heldread(src.pos) : void(in.pos = src.pos);
    if (r == step::replay) {
      text.replay();
      continue;
    }
    if (held) text.heldcheck();
    if (r == step::go) continue;
    // Stopped: the held text or the slice is used up, or the output lacks room.
    if (held && !text.holding()) continue;
    if (!held && text.eof) continue;
    return status::more;
  }
}

status decoder::finish(outbuffer& out) {
  state& s = *s_;
  textsource& text = s.text;
  text.eof = true;
  for (;;) {
    if (s.e.ended()) return s.e.final;
    if (s.xfer.active()) {
      s.xfer.takeheld(text);
      if (!text.holding()) {
        s.placegaps();
        s.xfer.fillended(text, s.ends);
        continue;
      }
    }
    if (text.holding()) {
      slice src = text.heldslice();
      const step r = s.run(src, out);
      text.heldread(src.pos);
      if (r == step::replay) {
        text.replay();
        continue;
      }
      if (!text.holding()) {
        text.heldcheck();
      } else if (r == step::stop) {
        return status::more;
      }
      continue;
    }
    const step r = s.endofinput(out);
    if (r == step::replay) text.replay();
    if (r == step::stop) return status::more;
  }
}

size_t decoder::decodefulllines(inbuffer& in, outbuffer& out) {
  state& s = *s_;
  if (!s.oninputlines()) return 0;
  slice src{in.data, in.size, in.pos};
  const size_t before = in.pos;
  size_t length = 0;
  if (s.ph == state::phase::body) {
    s.uu.fulllinesonly(src, out);
    length = fulllinelength;
  } else if (s.ph == state::phase::base64) {
    s.b64.fulllinesonly(src, out);
    length = base64linelength;
  } else {
    return 0;
  }
  in.pos = src.pos;
  // Every line taken is of the one length.
  return (in.pos - before) / length;
}

namespace {

// Room for what `text` and the held text can decode to, and for a step's least need.
size_t roomfor(size_t text) {
  return text / 4 * 3 + decoder::minroom + 64;
}

}  // namespace

status decoder::feed(std::string_view text, std::string& bytes) {
  inbuffer in{text.data(), text.size(), 0};
  status st = status::more;
  do {
    const size_t before = bytes.size();
    const size_t extra = roomfor(in.size - in.pos + s_->text.heldleft());
    bytes.resize(before + extra);
    outbuffer out{bytes.data() + before, extra, 0};
    st = decode(in, out);
    bytes.resize(before + out.pos);
  } while (st == status::more && (in.pos < in.size || holding()));
  used_ = in.pos;
  return st;
}

status decoder::finish(std::string& bytes) {
  status st = status::more;
  do {
    const size_t before = bytes.size();
    const size_t extra = roomfor(s_->text.heldleft());
    bytes.resize(before + extra);
    outbuffer out{bytes.data() + before, extra, 0};
    st = finish(out);
    bytes.resize(before + out.pos);
  } while (st == status::more);
  return st;
}

void decoder::next() noexcept {
  s_->reset();
  used_ = 0;
}

bool decoder::intransfer() const noexcept {
  return s_->xfer.active();
}

void decoder::goeson(decoder& before) {
  state& s = *s_;
  state& b = *before.s_;
  s.text.lineno = b.text.lineno;
  s.text.hold(b.text.takeheld());
  if (b.text.ctrlz) s.text.endatctrlz();
  // The parts being decoded go on in the mail around them.
  if (b.xfer.active()) {
    s.xfer = std::move(b.xfer);
    b.xfer = {};
    s.ends.followon(b.ends);
  }
}

std::string_view decoder::kept() const noexcept {
  return s_->text.kept();
}
bool decoder::inbody() const noexcept {
  return s_->e.started;
}
bool decoder::atctrlz() const noexcept {
  return s_->text.ctrlz;
}
const beginline& decoder::begin() const noexcept {
  return s_->e.begin;
}
method decoder::found() const noexcept {
  return s_->e.m;
}
std::uint64_t decoder::line() const noexcept {
  return s_->xfer.inputline(s_->e.ended() ? s_->e.endedat : s_->text.lineno);
}
std::vector<std::uint64_t> decoder::decodedplace() const {
  return s_->xfer.place(s_->e.ended() ? s_->e.endedat : s_->text.lineno);
}
std::uint64_t decoder::bodylines() const noexcept {
  return s_->e.bodylines;
}
int decoder::badcharacter() const noexcept {
  return s_->e.badchar;
}
unsigned decoder::tolerances() const noexcept {
  return s_->e.tolerances;
}
bool decoder::yencpart(partline& p) const {
  return s_->e.m == method::yenc && s_->yb.part(p);
}
std::uint32_t decoder::crc32() const noexcept {
  return s_->yb.crc32();
}
std::optional<std::uint32_t> decoder::filecrc32() const noexcept {
  return s_->yb.filecrc32();
}
std::vector<gap> decoder::takegaps() {
  s_->placegaps();
  return std::exchange(s_->gaps, {});
}

bool decoder::mayskiplines(bool& blanks) const noexcept {
  const state& s = *s_;
  // Nothing of a line waits to be read either, and no quote prefix is to be taken.
  if (!s.oninputlines() || !s.e.started || !s.e.prefix.empty() || s.text.length > 0) return false;
  blanks = true;
  if (s.ph == state::phase::body) return s.uu.mayskiplines(blanks);
  return s.ph == state::phase::base64 && s.b64.mayskiplines();
}

void decoder::skiplines(std::uint64_t lines, bool blank) noexcept {
  if (s_->ph == state::phase::body) return s_->uu.skiplines(lines, blank);
  s_->b64.skiplines(lines);
}

}  // namespace vorn::codec
