// The entry decoder: begin-line search, method detection, body and end line, as one state
// machine over slices of text. Whole full lines go to the kernels straight from the caller's
// slice; every other line is gathered (in part, when it is long) and read by the general path.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.hpp"
#include "codec/core.hpp"
#include "codec/detect.hpp"
#include "codec/kernels.hpp"
#include "codec/lines.hpp"
#include "codec/mime.hpp"
#include "codec/quoting.hpp"

namespace vorn::codec {

namespace {

// The gaps kept for one entry: enough to report any real posting.
constexpr size_t maxgaps = 1000;
// How much of a line the begin-line search keeps: far beyond any real path.
constexpr size_t beginlinekeep = 64 * 1024;
// How much of a line the body keeps: a body line, or a begin line that follows a body cut
// short, whole.
constexpr size_t bodylinekeep = 4096;

// One slice being read, with where the first Ctrl-Z in it lies, looked for only as far as the
// reading has gone, so every byte is searched once.
struct source {
  const char* p;
  size_t n;
  size_t pos;
  bool textmode = false;      // no carriage return or Ctrl-Z in it (the decoder's held text)
  size_t checked = pos;       // no Ctrl-Z before this
  size_t ctrlzat = SIZE_MAX;  // the first Ctrl-Z, once found

  size_t left() const { return n - pos; }
  const char* at() const { return p + pos; }
  // How many of the next `want` bytes come before a Ctrl-Z.
  size_t upto(size_t want) {
    const size_t end = pos + want;
    if (ctrlzat < end) return ctrlzat - pos;
    if (checked < end) {
      if (const void* z = std::memchr(p + checked, ctrlz, end - checked)) {
        ctrlzat = static_cast<size_t>(static_cast<const char*>(z) - p);
        return ctrlzat - pos;
      }
      checked = end;
    }
    return want;
  }
};

size_t room(const outbuffer& out) {
  return out.size - out.pos;
}

// Appends n bytes (no Ctrl-Z among them) with their carriage returns left out.
void appendtextmode(std::string& to, const char* from, size_t n) {
  to.reserve(to.size() + n);
  for (size_t i = 0; i < n;) {
    const void* cr = std::memchr(from + i, carriagereturn, n - i);
    const size_t stretch =
        cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - from) - i : n - i;
    to.append(from + i, stretch);
    i += stretch + (cr != nullptr ? 1 : 0);
  }
}

}  // namespace

struct decoder::state {
  enum class phase { search, lookahead, detect, body, base64, afterbody, ended };
  // What a step of the machine did: go on (it moved, or the entry ended), stop (the slice is
  // used up or the output lacks room), or replay (text taken to look ahead goes back in front
  // of the rest: the detection window, the lines after a begin line).
  enum class step { go, stop, replay };

  state(method given_, isa s, bool a)
      : given(given_),
        k(kernelsfor(s)),
        analyze(a),
        accept(a || given_ == method::none ? form::either : formof(given_)) {}

  const method given;
  const kernels& k;
  const bool analyze;
  const form accept;
  bool bodyonly = false;
  // The text is a part's after its first: its body stands where a begin line's would, and
  // nothing further on may be taken for that begin line.
  bool partbody = false;

  phase ph = phase::search;
  status final = status::more;
  bool started = false;  // the body is being read
  beginline begin;
  method m = method::none;
  std::uint64_t lineno = 0, bodylines = 0;
  std::uint64_t endedat = 0;  // the line where the entry ended
  int badchar = -1;

  // The line being gathered: its first characters and its whole length, both in text mode.
  std::string line;
  std::uint64_t length = 0;

  // A quote prefix ("> ") that stood before the begin line and so stands before every line of
  // the entry; lines are read without it.
  std::string prefix;

  // A begin line read but not yet taken: it counts only when the line after it can start a
  // body. The lines looked at, in text mode, go back in front of the rest either way.
  beginline candidate;
  std::string candidateprefix;
  std::string look;
  size_t lookline = 0;  // where the line being looked at starts in look
  size_t lookraw = 0;   // bytes taken for that line

  // The start of a body whose method is being found, in text mode, and how far its lines
  // have been looked at.
  std::string window;
  size_t scanned = 0;
  detection detect;

  // Text already taken from the input that is read before any more of it: what was looked
  // ahead at, and whatever followed an entry inside it. In text mode.
  std::string held;
  size_t heldpos = 0;
  std::string replaying;  // what goes back in front on the next replay
  bool eof = false;       // a Ctrl-Z ended the input

  // The UU body: whether the last data line was of full length (a split posting goes on after
  // such a line only), empty lines not yet accounted for, and a gap between parts.
  bool lastfull = false;
  std::uint64_t empties = 0, emptyfrom = 0;
  bool ingap = false;
  std::uint64_t gapfrom = 0;
  std::vector<gap> gaps;

  // The base64 body.
  groupreader group;
  endlinewatch watch;
  bool atstart = true;  // at the first character of a line
  size_t prefixat = 0;  // how much of the prefix the line has shown; SIZE_MAX once past it

  // The mail around the entries, followed over the whole input; a base64 part of it is an
  // entry whose body ends at a boundary, not at "====".
  mime::tracker mail;
  bool mimepart = false;
  bool mimemultipart = false;  // the part must end at a boundary
  bool peeking = false;        // a line that may end the part is being looked at (in look)
  bool peeked = false;         // the line at hand was looked at and does not end the part
  bool afterempty = false;     // the part's last line was empty

  void reset() {
    ph = phase::search;
    final = status::more;
    started = false;
    begin = {};
    m = method::none;
    bodylines = 0;
    badchar = -1;
    clearline();
    prefix.clear();
    look.clear();
    lookline = lookraw = 0;
    window.clear();
    scanned = 0;
    detect = {};
    lastfull = false;
    empties = emptyfrom = 0;
    ingap = false;
    gaps.clear();
    group = {};
    watch = {};
    atstart = true;
    prefixat = 0;
    mimepart = mimemultipart = peeking = peeked = afterempty = false;
  }

  // MIME parts are entries when the body may be base64: no UU method was given.
  bool mimeon() const { return !bodyonly && (given == method::none || given == method::base64); }

  void clearline() {
    line.clear();
    length = 0;
  }

  step end(status code) {
    ph = phase::ended;
    final = code;
    endedat = lineno;
    return step::go;
  }

  void startbody(form which) {
    started = true;
    if (which == form::base64) {
      ph = phase::base64, m = method::base64;
    } else if (given != method::none && !analyze) {
      ph = phase::body, m = given;
    } else {
      ph = phase::detect;
      started = false;  // until the method is found
    }
  }

  // Appends a stretch of a line (no newline in it) in text mode, keeping at most `keep`.
  void appendline(const char* from, size_t n, size_t keep) {
    if (std::memchr(from, carriagereturn, n) == nullptr) {
      length += n;
      if (line.size() < keep) line.append(from, std::min(n, keep - line.size()));
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      if (from[i] == carriagereturn) continue;
      ++length;
      if (line.size() < keep) line.push_back(from[i]);
    }
  }

  // Gathers the rest of a line; true once its newline was read. At a Ctrl-Z the input ends.
  bool gather(source& s, size_t keep) {
    const char* from = s.at();
    const auto* nl = static_cast<const char*>(std::memchr(from, '\n', s.left()));
    const size_t seg = nl != nullptr ? static_cast<size_t>(nl - from) : s.left();
    const size_t clean = s.upto(seg);
    appendline(from, clean, keep);
    if (clean < seg) {
      eof = true;
      s.pos = s.n;
      return false;
    }
    s.pos += seg;
    if (nl == nullptr) return false;
    ++s.pos;
    return true;
  }

  // The gathered line without the entry's quote prefix. A quoted empty line may have lost the
  // blank after the mark.
  void unquote() {
    if (prefix.empty()) return;
    if (line.starts_with(prefix)) {
      line.erase(0, prefix.size());
      length -= prefix.size();
      return;
    }
    const std::string_view mark = emptyquotedline(prefix);
    if (length == mark.size() && line == mark) clearline();
  }

  step run(source& s, outbuffer& out) {
    for (;;) {
      step r = step::go;
      switch (ph) {
        case phase::search: r = search(s); break;
        case phase::lookahead: r = lookahead(s); break;
        case phase::detect: r = detecting(s); break;
        case phase::body: r = body(s, out); break;
        case phase::base64:
          r = analyze ? (mimepart ? analyzemime(s) : analyzebase64(s)) : base64(s, out);
          break;
        case phase::afterbody: r = endlinestep(s); break;
        case phase::ended: return step::go;
      }
      if (r != step::go) return r;
    }
  }

  step search(source& s) {
    if (!gather(s, beginlinekeep)) return step::stop;
    return takebeginline();
  }

  // A begin line, or one behind a quote prefix ("> ", ">", "| ", and repeats of them).
  bool readbeginline(std::string_view text, beginline& b, std::string& quote) const {
    quote.clear();
    size_t at = 0;
    for (;;) {
      if (parsebeginline(text.substr(at), b, accept)) {
        quote = text.substr(0, at);
        return true;
      }
      const size_t mark = quotemark(text.substr(at));
      if (mark == 0) return false;
      at += mark;
    }
  }

  step takebeginline() {
    ++lineno;
    if (mimeon() && mail.take(line, length)) return startmimepart();
    if (readbeginline(line, candidate, candidateprefix)) {
      candidate.truncated = length > line.size();
      ph = phase::lookahead;
      look.clear();
      lookline = lookraw = 0;
    }
    clearline();
    return step::go;
  }

  // Takes the rest of the line being looked at into `look`, up to `limit` characters of it in
  // text mode; true once it ended or reached the limit.
  bool lookon(source& s, size_t limit) {
    const size_t clean = s.upto(s.left());
    const char* from = s.at();
    size_t i = 0;
    bool ended = false;
    while (i < clean && lookraw < limit && !ended) {
      const char c = from[i++];
      if (c == carriagereturn) continue;
      look.push_back(c);
      ended = c == '\n';
      if (!ended) ++lookraw;
    }
    s.pos += i;
    if (ended || lookraw >= limit) return true;
    if (clean < s.left() + i) {
      eof = true;
      s.pos = s.n;
    }
    return false;
  }

  // The line being looked at, without its newline and the candidate's quote prefix.
  std::string_view lookedline() const {
    std::string_view l = std::string_view(look).substr(lookline);
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    if (candidateprefix.empty()) return l;
    if (l.starts_with(candidateprefix)) return l.substr(candidateprefix.size());
    return l == emptyquotedline(candidateprefix) ? std::string_view() : l;
  }

  // Whether a line can start a body of the candidate's form.
  enum class verdict { yes, no, needmore };
  verdict canstartbody(std::string_view l, bool first) const {
    if (candidate.which == form::base64) {
      for (char c : l)
        if (!isblankchar(c) && c != '=' && untranslate(c, method::base64) == 0 && c != 'A')
          return verdict::no;
      return verdict::yes;
    }
    const auto fits = [&](method mm) {
      const linekind kind = classify(l, l.size(), mm).kind;
      if (!first) return kind == linekind::bareend;
      return kind == linekind::data || kind == linekind::zero || kind == linekind::bareend ||
             kind == linekind::badchar;
    };
    if (first && l.empty()) return verdict::needmore;  // a stripped zero line, if "end" follows
    // Under the method given, or one that detection can find: a file forced through the
    // wrong method is still found, and fails as a body of that method.
    const bool any = (given != method::none && given != method::base64 && fits(given)) ||
                     fits(method::normaluu) || fits(method::xx);
    return any ? verdict::yes : verdict::no;
  }

  step lookahead(source& s) {
    const size_t limit = candidate.which == form::base64 ? beginlinekeep : 2 * longestbodyline;
    for (;;) {
      if (!lookon(s, limit)) return eof ? lookaheadended() : step::stop;
      const verdict v = canstartbody(lookedline(), lookline == 0);
      if (v == verdict::needmore && look.back() == '\n') {
        lookline = look.size();
        lookraw = 0;
        continue;
      }
      return decidebegin(v == verdict::yes);
    }
  }

  // The input ended while the lines after a begin line were looked at: nothing after it, and
  // it stands with its body missing; else the line it cut off decides.
  step lookaheadended() {
    if (look.size() == lookline) return decidebegin(true);
    return decidebegin(canstartbody(lookedline(), lookline == 0) == verdict::yes);
  }

  // Takes the candidate begin line, or goes on searching after it; what was looked at is
  // read again either way.
  step decidebegin(bool yes) {
    if (yes) {
      begin = candidate;
      prefix = candidateprefix;
      startbody(begin.which);
    } else if (partbody) {
      end(status::nobegin);
    } else {
      ph = phase::search;
    }
    replaying = std::move(look);
    look.clear();
    return step::replay;
  }

  // The header block of a base64 attachment just ended: its body is the entry's, with the name
  // its fields give and the mode a new file gets.
  step startmimepart() {
    clearline();
    begin = {};
    begin.mode = 0666;
    begin.name = mail.name();
    begin.truncated = mail.nametruncated();
    begin.which = form::base64;
    begin.mime = true;
    prefix.clear();
    startbody(form::base64);
    mimepart = true;
    mimemultipart = mail.inmultipart();
    watch.possible = false;  // "====" is no end line here
    return step::go;
  }

  // A line of a part's body that may end it (see mime::tracker::ends), whole in look: the
  // part ends before it, or the line goes back to be read as base64.
  step peekdecided(outbuffer& out) {
    peeking = false;
    std::string_view l(look);
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    const mime::separator sep =
        lookraw < mime::separatorkeep ? mail.ends(l, l.size(), afterempty) : mime::separator::none;
    if (sep == mime::separator::none) {
      peeked = true;
      replaying = std::move(look);
      look.clear();
      lookraw = 0;
      return step::replay;
    }
    mail.take(l, l.size());
    look.clear();
    lookraw = 0;
    const status code =
        sep == mime::separator::mbox && mimemultipart ? status::truncated : status::done;
    const step r = endbase64(out, code);
    ++lineno;  // the separator is the next part's, not this one's
    return r;
  }

  // The line an analysis reads of a part's body, whole as far as a separator can be.
  step analyzemime(source& s) {
    for (;;) {
      if (!gather(s, mime::separatorkeep)) return step::stop;
      if (mimeended()) return step::go;
    }
  }
  bool mimeended() {
    ++lineno;
    const mime::separator sep = mail.ends(line, length, afterempty);
    afterempty = length == 0;
    if (sep == mime::separator::none) {
      ++bodylines;
      clearline();
      return false;
    }
    mail.take(line, length);
    clearline();
    --lineno;
    end(sep == mime::separator::mbox && mimemultipart ? status::truncated : status::done);
    ++lineno;
    return true;
  }

  step detecting(source& s) {
    const size_t want = std::min(s.left(), detection::holdlimit - window.size());
    const size_t clean = s.upto(want);
    const char* from = s.at();
    appendtextmode(window, from, clean);
    s.pos += clean;
    if (clean < want) eof = true, s.pos = s.n;
    while (!detect.decided()) {
      const size_t nl = window.find('\n', scanned);
      if (nl == std::string::npos) break;
      std::string_view l = std::string_view(window).substr(scanned, nl - scanned);
      if (!prefix.empty() && l.starts_with(prefix)) l.remove_prefix(prefix.size());
      detect.take(l);
      scanned = nl + 1;
    }
    // Held as long as the lines cannot tell, up to the limit.
    if (detect.decided() || window.size() >= detection::holdlimit) return decide(false);
    return step::stop;
  }

  step decide(bool ended) {
    m = detect.verdict(ended);
    if (m == method::none) return end(analyze ? status::toosmall : status::nomethod);
    ph = phase::body;
    started = true;
    replaying = std::move(window);
    window.clear();
    scanned = 0;
    return step::replay;
  }

  // What was looked ahead at goes back in front of whatever text was still held.
  void replay() {
    std::string rest = held.substr(heldpos);
    held = std::move(replaying);
    held += rest;
    heldpos = 0;
    replaying.clear();
  }

  // Full lines that text mode changes (a carriage return before each newline, as mail and
  // DOS write them) would all take the general path: whole lines of the slice go through text
  // mode into the held text at once, and the kernels take them from there.
  bool carriagereturnahead(const source& s, size_t linelength) const {
    return !s.textmode &&
           std::memchr(s.at(), carriagereturn, std::min(s.left(), linelength)) != nullptr;
  }
  step stagetextmode(source& s) {
    constexpr size_t stagebytes = 64 * 1024;
    const size_t clean = s.upto(std::min(s.left(), stagebytes));
    const char* const from = s.at();
    const void* last = ::memrchr(from, '\n', clean);
    if (last == nullptr) return step::go;
    const size_t take = static_cast<size_t>(static_cast<const char*>(last) - from) + 1;
    replaying.clear();
    appendtextmode(replaying, from, take);
    s.pos += take;
    return step::replay;
  }

  step body(source& s, outbuffer& out) {
    for (;;) {
      const size_t space = room(out);
      if (!analyze && space < minroom) return step::stop;
      // Full lines straight from the slice, when no line is half gathered and nothing stands
      // in their way. The kernels may read past the last line they take, so they take none
      // too near the slice's end.
      if (!analyze && length == 0 && prefix.empty() && !ingap && empties == 0 &&
          s.left() >= fulllinelength + kernelreadslack) {
        const size_t most = std::min((s.left() - kernelreadslack) / fulllinelength,
                                     (space - kernelwriteslack) / linebytes);
        const size_t lines = k.decodelines(reinterpret_cast<const unsigned char*>(s.at()), most,
                                           out.data + out.pos, m);
        s.pos += lines * fulllinelength;
        out.pos += lines * linebytes;
        lineno += lines, bodylines += lines;
        if (lines > 0) lastfull = true;
        if (lines == most) continue;
        if (carriagereturnahead(s, fulllinelength + 1) && stagetextmode(s) == step::replay)
          return step::replay;
      }
      if (!gather(s, bodylinekeep + prefix.size())) return step::stop;
      bodyline(out);
      if (!replaying.empty()) return unreadline();
      if (ph != phase::body) return step::go;
    }
  }

  // The line just read goes back to the text (it is counted again there): the entry ended
  // on the line before it.
  step unreadline() {
    endedat = lineno;
    --lineno;
    return step::replay;
  }

  void bodyended() {
    if (bodyonly) {
      end(status::done);
    } else {
      ph = phase::afterbody;
    }
  }

  // The body broke off at this line: a gap that cannot be one.
  void brokeoff() { end(status::truncated); }

  // Reads the gathered line as the body goes (the output has minroom free).
  void bodyline(outbuffer& out) {
    ++lineno;
    // The mail's structure goes on under a UU body: its boundaries stay known.
    if (mimeon()) (void)mail.take(line, length);
    unquote();
    const lineclass c = classify(line, length, m);
    if (ingap) return gapline(c, out);
    if (empties > 0) {
      // Empty lines before the zero-count line or the end line are skipped; anywhere else
      // they are a gap between parts, or the body broke off.
      if (c.kind == linekind::empty) {
        ++empties;
        return clearline();
      }
      empties = 0;
      if (c.kind != linekind::zero && c.kind != linekind::bareend) {
        if (!lastfull) return clearline(), brokeoff();
        ingap = true;
        gapfrom = emptyfrom;
        return gapline(c, out);
      }
    }
    switch (c.kind) {
      case linekind::data: ++bodylines; return dataline(c, out);
      case linekind::zero:
        ++bodylines;
        clearline();
        return bodyended();
      case linekind::bareend:
        clearline();
        end(status::done);
        return;
      case linekind::empty: empties = 1, emptyfrom = lineno; return clearline();
      case linekind::badchar:
        badchar = static_cast<unsigned char>(line[c.badat]);
        clearline();
        end(status::baddata);
        return;
      case linekind::other:
        // A line shaped as a full body line is a damaged one, never a gap; the next file's
        // begin line means this one broke off.
        if (!lastfull || damaged() || keepbeginline()) return clearline(), brokeoff();
        ingap = true;
        gapfrom = lineno;
        return gapline(c, out);
    }
  }

  // When the gathered line is a begin line (kept whole), it goes back to be the next entry's.
  bool keepbeginline() {
    beginline b;
    std::string quote;
    if (length > line.size() || !readbeginline(line, b, quote)) return false;
    replaying = prefix + line + "\n";
    return true;
  }

  // A line that starts as a full line of this method and most of whose characters are of
  // the alphabet: a body line that was damaged (its length changed, tabs for its spaces),
  // not a line of prose between parts.
  bool damaged() const {
    const char full = translate(linebytes, m);
    if (line.empty() || line[0] != full || length > neededfor(linebytes) + 8) return false;
    size_t outside = 0;
    for (char c : line) outside += inalphabet(c, m) ? size_t{0} : size_t{1};
    return outside * 5 <= line.size();
  }

  // Inside a gap: only a body line of full count goes on with the body; a begin line means
  // the rest of this file never came, and a damaged body line that the body broke.
  void gapline(const lineclass& c, outbuffer& out) {
    if (c.kind == linekind::data && c.count == linebytes) {
      ingap = false;
      if (gaps.size() < maxgaps) gaps.push_back({gapfrom, lineno - 1});
      ++bodylines;
      return dataline(c, out);
    }
    const bool broken = keepbeginline() || damaged();
    clearline();
    if (broken) brokeoff();
  }

  void dataline(const lineclass& c, outbuffer& out) {
    lastfull = c.count == linebytes;
    unsigned remaining = c.count;
    if (analyze) return clearline();
    // Characters a line lacks read as 0: spaces for normal UU, as its short lines lost them.
    const size_t needed = neededfor(remaining);
    if (line.size() < needed) line.resize(needed, translate(0, m));
    char* const dst = out.data + out.pos;
    size_t written = 0;
    for (size_t at = 1; remaining > 0; at += 4) {
      const size_t n = insplit(line.data() + at, dst + written, remaining, m);
      written += n;
      remaining -= static_cast<unsigned>(n);
    }
    out.pos += written;
    clearline();
  }

  step endlinestep(source& s) {
    if (!gather(s, beginlinekeep)) return step::stop;
    ++lineno;
    if (mimeon()) (void)mail.take(line, length);
    const std::string raw = line;
    unquote();
    const bool isend = length == 3 && isendline(line, true);
    clearline();
    end(isend ? status::done : status::noendline);
    if (isend) return step::go;
    // The next file's begin line, where this one's end line should be: it stays for the next
    // entry.
    beginline b;
    std::string quote;
    if (!readbeginline(raw, b, quote)) return step::go;
    replaying = raw + "\n";
    return unreadline();
  }

  // Every way out of a base64 body writes what its group holds; a body ended by its end
  // line must not end in a group of one character.
  step endbase64(outbuffer& out, status code) {
    if (code == status::done && group.dangling()) code = status::baddata;
    char* dst = out.data + out.pos;
    group.flush(dst);
    out.pos = static_cast<size_t>(dst - out.data);
    return end(code);
  }

  // At a line's start, the quote prefix is taken away as far as the line shows it.
  bool skipprefix(char c) {
    if (prefixat >= prefix.size()) return false;
    if (c == prefix[prefixat]) return ++prefixat, true;
    prefixat = SIZE_MAX;
    return false;
  }

  step base64(source& s, outbuffer& out) {
    const auto& t = base64decode.shifted;
    for (;;) {
      const size_t space = room(out);
      if (space < minroom) return step::stop;
      if (peeking) {
        if (!lookon(s, mime::separatorkeep)) return step::stop;
        return peekdecided(out);
      }
      if (atstart && prefix.empty() && group.atgroup() &&
          s.left() >= base64linelength + kernelreadslack) {
        // The kernels leave every line with a carriage return or a Ctrl-Z (outside the
        // alphabet) to the scan below, so they may take the bytes before text mode.
        const size_t most = std::min((s.left() - kernelreadslack) / base64linelength,
                                     (space - kernelwriteslack) / base64linebytes);
        const size_t lines = k.decodebase64lines(reinterpret_cast<const unsigned char*>(s.at()),
                                                 most, out.data + out.pos);
        s.pos += lines * base64linelength;
        out.pos += lines * base64linebytes;
        lineno += lines, bodylines += lines;
        if (lines > 0) {
          peeked = afterempty = false;
          continue;
        }
        if (carriagereturnahead(s, base64linelength + 1) && stagetextmode(s) == step::replay)
          return step::replay;
      }
      // Characters taken per scan: the bytes they decode to fit the room.
      const size_t want = std::min(s.left(), (space - 8) / 3 * 4);
      if (want == 0) return step::stop;
      const size_t clean = s.upto(want);
      const char* const v = s.at();
      const char* p = v;
      const char* const stop = v + clean;
      char* const base = out.data + out.pos;
      char* dst = base;
      bool bad = false, ended = false;
      while (p < stop && !bad) {
        if (mimepart && atstart) {
          // The line's first character in text mode decides.
          if (*p == carriagereturn) {
            ++p;
            continue;
          }
          // A line that may be a boundary, a mailbox's "From " or the next message's header is
          // looked at whole first.
          const bool empty = *p == '\n';
          if (!peeked && ((*p == '-' && mimemultipart) || *p == 'F' ||
                          (afterempty && !empty && !mimemultipart))) {
            peeking = true;
            look.clear();
            lookraw = 0;
            break;
          }
          atstart = peeked = false;
          afterempty = empty;
        }
        // Within a line that cannot be the end line, whole groups go four characters at once.
        if (!watch.possible && group.atgroup()) {
          for (; stop - p >= 4; p += 4, dst += 3) {
            const auto* c = reinterpret_cast<const unsigned char*>(p);
            const std::uint32_t w = t[0][c[0]] | t[1][c[1]] | t[2][c[2]] | t[3][c[3]];
            if (w & base64decodetable::invalid) break;
            dst[0] = static_cast<char>(w >> 16);
            dst[1] = static_cast<char>(w >> 8);
            dst[2] = static_cast<char>(w);
          }
          if (p == stop) break;
        }
        const char c = *p++;
        if (c == carriagereturn || skipprefix(c)) continue;
        if (c == '\n') {
          ++lineno, ++bodylines;
          if (watch.isend()) {
            ended = true;
            break;
          }
          // A line of "=" that is not the end line: padding.
          for (unsigned i = 0; i < watch.marks && watch.possible && !bad; ++i)
            bad = !group.pad(dst);
          watch = {};
          watch.possible = !mimepart;
          atstart = true;
          prefixat = 0;
          // The next line may be a full one: give it to the kernels.
          if (group.atgroup()) break;
          continue;
        }
        atstart = false;
        if (watch.possible) {
          if (watch.see(c)) continue;
          // Not the end line after all: the "=" held back were padding, this one included.
          for (unsigned i = 0; i < watch.marks && !bad; ++i) bad = !group.pad(dst);
          if (bad) break;
          if (c == '=') continue;
        }
        if (isblankchar(c)) continue;
        if (c == '=') {
          bad = !group.pad(dst);
        } else {
          const std::uint32_t value = t[3][static_cast<unsigned char>(c)];
          bad = (value & base64decodetable::invalid) != 0 || !group.data(value, dst);
          if (bad && (value & base64decodetable::invalid) != 0)
            badchar = static_cast<unsigned char>(c);
        }
      }
      s.pos += static_cast<size_t>(p - v);
      out.pos += static_cast<size_t>(dst - base);
      if (ended) return endbase64(out, status::done);
      if (bad) {
        ++lineno;  // the line it stands on
        return endbase64(out, status::baddata);
      }
      if (clean < want && p == stop) {
        eof = true;
        s.pos = s.n;
        return step::stop;
      }
    }
  }

  // Lines up to and including the end line, their data not looked at.
  step analyzebase64(source& s) {
    const size_t left = s.left();
    const size_t clean = s.upto(left);
    const char* const v = s.at();
    size_t i = 0;
    while (i < clean) {
      if (!watch.possible) {
        // The rest of this line does not matter.
        const void* nl = std::memchr(v + i, '\n', clean - i);
        if (nl == nullptr) {
          i = clean;
          break;
        }
        i = static_cast<size_t>(static_cast<const char*>(nl) - v);
      }
      const char c = v[i++];
      if (c == carriagereturn || skipprefix(c)) continue;
      if (c != '\n') {
        atstart = false;
        watch.see(c);
        continue;
      }
      ++lineno, ++bodylines;
      if (watch.isend()) {
        s.pos += i;
        return end(status::done);
      }
      watch = {};
      atstart = true;
      prefixat = 0;
    }
    s.pos += i;
    if (clean < left) eof = true, s.pos = s.n;
    return step::stop;
  }

  // The input has ended: the line it cut off, if any, is read as a last line without its
  // newline, and the phase ends. stop when the output lacks room for that.
  step endofinput(outbuffer& out) {
    switch (ph) {
      case phase::search:
        if (length > 0) return takebeginline();
        return end(status::nobegin);
      // Nothing after a begin line: it stands, and its body is missing.
      case phase::lookahead: return lookaheadended();
      case phase::detect: return decide(true);
      case phase::body:
        if (length > 0) {
          if (!analyze && room(out) < minroom) return step::stop;
          bodyline(out);
          return replaying.empty() ? step::go : unreadline();
        }
        return end(status::truncated);
      case phase::base64: {
        if (!analyze && room(out) < minroom) return step::stop;
        // A part in a multipart must reach its boundary; a whole message's ends with the input.
        const status cut = mimepart && !mimemultipart ? status::done : status::truncated;
        if (peeking) return peekdecided(out);
        if (analyze && mimepart) {
          if (length > 0 && mimeended()) return step::go;
          return end(cut);
        }
        if (!atstart) {
          ++lineno, ++bodylines;
          atstart = true;
          if (watch.isend()) return analyze ? end(status::done) : endbase64(out, status::done);
          char* dst = out.data + out.pos;
          for (unsigned i = 0; i < watch.marks && watch.possible && !analyze; ++i)
            (void)group.pad(dst);
          out.pos = static_cast<size_t>(dst - out.data);
        }
        return analyze ? end(cut) : endbase64(out, cut);
      }
      case phase::afterbody:
        if (length > 0) ++lineno;
        clearline();
        return end(status::noendline);
      case phase::ended: break;
    }
    return step::go;
  }
};

decoder::decoder(method m, isa set, bool analyzeonly)
    : s_(std::make_unique<state>(m, set, analyzeonly)) {}

decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;
decoder::~decoder() = default;

void decoder::bodyonly(form which) {
  s_->bodyonly = true;
  s_->startbody(which);
}

void decoder::partbody(form which) {
  state& s = *s_;
  s.partbody = true;
  s.candidate = {};
  s.candidate.which = which;
  s.candidateprefix.clear();
  s.ph = state::phase::lookahead;
}

bool decoder::holding() const noexcept {
  return s_->heldpos < s_->held.size();
}

status decoder::decode(inbuffer& in, outbuffer& out) {
  state& s = *s_;
  for (;;) {
    if (s.ph == state::phase::ended) return s.final;
    const bool held = holding();
    if (!held && s.eof) {
      in.pos = in.size;  // nothing after a Ctrl-Z is text
      return finish(out);
    }
    // An empty slice may have no data at all.
    if (!held && in.pos >= in.size) return status::more;
    source src = held ? source{s.held.data(), s.held.size(), s.heldpos, true}
                      : source{in.data, in.size, in.pos};
    const state::step r = s.run(src, out);
    (held ? s.heldpos : in.pos) = src.pos;
    if (r == state::step::replay) {
      s.replay();
      continue;
    }
    if (held && !holding()) s.held.clear(), s.heldpos = 0;
    if (r == state::step::go) continue;
    // Stopped: the held text or the slice is used up, or the output lacks room.
    if (held && !holding()) continue;
    if (!held && s.eof) continue;
    return status::more;
  }
}

status decoder::finish(outbuffer& out) {
  state& s = *s_;
  s.eof = true;
  for (;;) {
    if (s.ph == state::phase::ended) return s.final;
    if (holding()) {
      source src{s.held.data(), s.held.size(), s.heldpos, true};
      const state::step r = s.run(src, out);
      s.heldpos = src.pos;
      if (r == state::step::replay) {
        s.replay();
        continue;
      }
      if (!holding()) {
        s.held.clear(), s.heldpos = 0;
      } else if (r == state::step::stop) {
        return status::more;
      }
      continue;
    }
    const state::step r = s.endofinput(out);
    if (r == state::step::replay) s.replay();
    if (r == state::step::stop) return status::more;
  }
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
    const size_t extra = roomfor(in.size - in.pos + (s_->held.size() - s_->heldpos));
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
    const size_t extra = roomfor(s_->held.size() - s_->heldpos);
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

std::string_view decoder::kept() const noexcept {
  return std::string_view(s_->held).substr(s_->heldpos);
}
bool decoder::inbody() const noexcept {
  return s_->started;
}
const beginline& decoder::begin() const noexcept {
  return s_->begin;
}
method decoder::found() const noexcept {
  return s_->m;
}
std::uint64_t decoder::line() const noexcept {
  return s_->ph == state::phase::ended ? s_->endedat : s_->lineno;
}
std::uint64_t decoder::bodylines() const noexcept {
  return s_->bodylines;
}
int decoder::badcharacter() const noexcept {
  return s_->badchar;
}
std::vector<gap> decoder::takegaps() {
  return std::exchange(s_->gaps, {});
}

}  // namespace vorn::codec
