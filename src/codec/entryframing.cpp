// Where an entry starts and where its body ends, as the decoder reads them line by line.
#include "codec/entryframing.hpp"

#include "codec/core.hpp"
#include "codec/lines.hpp"
#include "codec/quoting.hpp"

namespace vorn::codec {

bool readbeginline(std::string_view text, form accept, beginline& b, std::string& quote,
                   yencheader* y) {
  quote.clear();
  size_t at = 0;
  yencheader unused;
  for (;;) {
    if (parsebeginline(text.substr(at), b, accept) ||
        (acceptsyenc(accept) && readybegin(text.substr(at), b, y != nullptr ? *y : unused))) {
      quote = text.substr(0, at);
      return true;
    }
    const size_t mark = quotemark(text.substr(at));
    if (mark == 0) return false;
    at += mark;
  }
}

// --- The begin line ----------------------------------------------------------------------

void beginsearch::forpart(form which) {
  partbody_ = true;
  candidate_ = {};
  candidate_.which = which;
  candidateprefix_.clear();
}

bool beginsearch::consider(textsource& text) {
  if (!readbeginline(text.line, accept_, candidate_, candidateprefix_, &yheader_)) return false;
  candidate_.truncated = text.length > text.line.size();
  text.lookfresh();
  return true;
}

// The line being looked at, without the candidate's quote prefix.
std::string_view beginsearch::lookedline(const textsource& text) const {
  const std::string_view l = text.lookedline();
  if (candidateprefix_.empty()) return l;
  if (l.starts_with(candidateprefix_)) return l.substr(candidateprefix_.size());
  return l == emptyquotedline(candidateprefix_) ? std::string_view() : l;
}

// Whether a line can start a body of the candidate's form.
beginsearch::verdict beginsearch::canstartbody(std::string_view l, bool first) const {
  if (candidate_.which == form::yenc) return verdict::yes;
  if (candidate_.which == form::base64) {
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
  const bool any = (given_ != method::none && given_ != method::base64 && fits(given_)) ||
                   fits(method::normaluu) || fits(method::xx);
  return any ? verdict::yes : verdict::no;
}

beginsearch::outcome beginsearch::decided(bool yes) const {
  if (yes) return outcome::taken;
  return partbody_ ? outcome::nobegin : outcome::searchon;
}

beginsearch::outcome beginsearch::lookahead(slice& s, textsource& text) {
  const size_t limit = candidate_.which == form::base64 ? beginlinekeep : 2 * longestbodyline;
  for (;;) {
    if (!text.lookon(s, limit)) return text.eof ? lookaheadended(text) : outcome::needmore;
    const verdict v = canstartbody(lookedline(text), text.aheadline == 0);
    if (v == verdict::needmore && text.ahead.back() == '\n') {
      text.looknextline();
      continue;
    }
    return decided(v == verdict::yes);
  }
}

beginsearch::outcome beginsearch::lookaheadended(const textsource& text) const {
  if (text.ahead.size() == text.aheadline) return decided(true);
  return decided(canstartbody(lookedline(text), text.aheadline == 0) == verdict::yes);
}

// --- What ends a body ----------------------------------------------------------------------

bool bodyend::partstarts(const textsource& text, beginline& begin) {
  // The structure is followed under a UU method too: its encoded text parts are undone.
  if (!tracking_) return false;
  const bool attachment = tracker_.take(text.line, text.length);
  if (!mail_ || !attachment) return false;
  // The header block of a base64 attachment just ended: its body is the entry's, with the
  // name its fields give and the mode a new file gets.
  begin = {};
  begin.mode = 0666;
  begin.name = tracker_.name();
  begin.truncated = tracker_.nametruncated();
  begin.which = form::base64;
  begin.mime = true;
  part_ = true;
  multipart_ = tracker_.inmultipart();
  if (tracker_.isfragment()) {
    const mime::fragmentinfo& f = tracker_.fragment();
    begin.fragment = f.number, begin.fragments = f.total;
    begin.fragmentid = f.id, begin.fragmentheaders = f.headers;
    leading_ = f.number == 1;
  }
  return true;
}

bodyend::fragmentcut bodyend::fragmentline(const textsource& text) {
  if (text.lineno == inputat_) {
    fragmentsep_ = mime::separator::message;
    return fragmentcut::here;
  }
  const mime::separator sep = tracker_.ends(text.line, text.length, afterempty_);
  afterempty_ = text.length == 0;
  if (leading_ && text.length != 0 && !mime::fieldline(text.line)) leading_ = false;
  fragmentsep_ = sep;
  if (sep == mime::separator::none) return fragmentcut::none;
  if (sep != mime::separator::message) return fragmentcut::here;
  // Within the header blocks a first fragment starts with, a header after an empty line is
  // the next one's, not the next message's.
  return leading_ ? fragmentcut::none : fragmentcut::ifmessage;
}

step bodyend::fragmentends(textsource& text, entry& e, std::uint64_t line) {
  e.final = partended(fragmentsep_);
  e.endedat = line - 1;
  text.lineno = line - 1;
  return step::replay;
}

bool bodyend::peekat(char first) {
  // A line that may be a boundary, a mailbox's "From " or the next message's header.
  const bool empty = first == '\n';
  if (!peeked_ &&
      ((first == '-' && multipart_) || first == 'F' || (afterempty_ && !empty && !multipart_))) {
    peeking_ = true;
    return true;
  }
  peeked_ = false;
  afterempty_ = empty;
  return false;
}

status bodyend::peekdecided(textsource& text) {
  peeking_ = false;
  std::string_view l(text.ahead);
  if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
  const mime::separator sep = text.aheadraw < mime::separatorkeep
                                  ? tracker_.ends(l, l.size(), afterempty_)
                                  : mime::separator::none;
  if (sep == mime::separator::none) {
    peeked_ = true;
    text.aheadraw = 0;
    return status::more;
  }
  tracker_.take(l, l.size());
  text.lookfresh();
  return partended(sep);
}

step bodyend::analyzepart(slice& s, textsource& text, entry& e) {
  for (;;) {
    if (!text.gather(s, mime::separatorkeep)) return step::stop;
    if (partline(text, e)) return step::go;
  }
}

bool bodyend::partline(textsource& text, entry& e) {
  ++text.lineno;
  const mime::separator sep = tracker_.ends(text.line, text.length, afterempty_);
  afterempty_ = text.length == 0;
  if (sep == mime::separator::none) {
    std::string_view data = text.line;
    while (!data.empty() && isblankchar(data.back())) data.remove_suffix(1);
    if (!data.empty()) padded_ = data.back() == '=';
    ++e.bodylines;
    text.clearline();
    return false;
  }
  tracker_.take(text.line, text.length);
  text.clearline();
  // The separator is the next part's line, not this one's.
  e.end(wholeifpadded(partended(sep), padded_, e), text.lineno - 1);
  return true;
}

step bodyend::readendline(slice& s, textsource& text, entry& e, form accept) {
  if (!text.gather(s, beginlinekeep)) return step::stop;
  ++text.lineno;
  follow(text);
  const std::string raw = text.line;
  text.unquote(e.prefix);
  const bool isend = text.length == 3 && isendline(text.line, true);
  // A body line where the end line belongs: the zero-count line was a damaged body line, so
  // the body is not whole.
  const bool bodyline = !isend && classify(text.line, text.length, e.m).kind == linekind::data;
  text.clearline();
  e.end(isend ? status::done : bodyline ? status::truncated : status::noendline, text.lineno);
  if (isend || bodyline) return step::go;
  // The next file's begin line, where this one's end line should be: it stays for the next
  // entry.
  beginline b;
  std::string quote;
  if (!readbeginline(raw, accept, b, quote)) return step::go;
  text.ahead = raw + "\n";
  return unreadline(text, e);
}

step bodyend::endlineended(textsource& text, entry& e) {
  if (text.length > 0) ++text.lineno;
  text.clearline();
  return e.end(status::noendline, text.lineno);
}

}  // namespace vorn::codec
