// Following a mail's MIME structure line by line (RFC 2045, 2046): header blocks, multipart
// boundaries, nested messages, and the parts whose body is a base64 attachment.
#include "codec/mime.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "codec/core.hpp"

namespace vorn::codec::mime {

namespace {

bool isblank(char c) {
  return c == ' ' || c == '\t';
}

// "Name:" with a name of printable characters and no blank: a header field's first line.
size_t fieldnameend(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto u = static_cast<unsigned char>(line[i]);
    if (u == ':') return i > 0 ? i : std::string_view::npos;
    if (u <= 0x20 || u >= 0x7F) return std::string_view::npos;
  }
  return std::string_view::npos;
}

bool isfromline(std::string_view line) {
  return line.starts_with("From ");
}

}  // namespace

int tracker::boundaryof(std::string_view line, std::uint64_t length, bool& closing,
                        size_t depth) const {
  if (levels_.empty() || !line.starts_with("--") || length > separatorkeep || length > line.size())
    return -1;
  // The innermost first: a boundary may not be a prefix of an enclosing one (RFC 2046), but
  // a careless one may, and the part being read is the innermost's.
  for (size_t k = std::min(depth, levels_.size()); k-- > 0;) {
    const std::string& b = levels_[k].boundary;
    if (line.substr(2, b.size()) != b) continue;
    std::string_view rest = line.substr(2 + b.size());
    closing = rest.starts_with("--");
    if (closing) rest.remove_prefix(2);
    // Only blanks may follow (transport padding).
    bool blanks = true;
    for (char c : rest) blanks = blanks && isblank(c);
    if (blanks) return static_cast<int>(k);
  }
  return -1;
}

separator tracker::ends(std::string_view line, std::uint64_t length, bool afterempty) const {
  bool closing = false;
  if (boundaryof(line, length, closing) >= 0) return separator::boundary;
  if (isfromline(line)) return separator::mbox;
  // No base64 line holds a colon.
  if (afterempty && levels_.empty() && fieldnameend(line) != std::string_view::npos)
    return separator::message;
  return separator::none;
}

separator tracker::endsdecoded(std::string_view line, std::uint64_t length, bool afterempty,
                               size_t depth, transfer t, bool outermost) const {
  bool closing = false;
  if (boundaryof(line, length, closing, depth) >= 0) return separator::boundary;
  if (!outermost) return separator::none;
  // Quoted-printable text may well start a line with "From ": only a mailbox's, after an empty
  // line, ends it.
  if (isfromline(line) && (afterempty || t == transfer::base64)) return separator::mbox;
  if (t == transfer::base64 && afterempty && depth == 0 &&
      fieldnameend(line) != std::string_view::npos)
    return separator::message;
  return separator::none;
}

void tracker::startheaders(bool digestchild) {
  at_ = where::headers;
  digestchild_ = digestchild;
  type_.clear(), disposition_.clear(), encoding_.clear();
  current_ = nullptr;
  cut_ = false;
  kept_.clear();
  keeping_ = false;
}

bool fieldline(std::string_view line) {
  return !line.empty() && (isblank(line.front()) || fieldnameend(line) != std::string_view::npos);
}

bool messagefield(std::string_view line) {
  const size_t colon = fieldnameend(line);
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  for (const std::string_view n : {"from", "date", "message-id", "received", "return-path"})
    if (name.size() == n.size() && startswithnocase(name, n)) return true;
  return false;
}

bool enclosedfield(std::string_view name) {
  const auto is = [&](std::string_view n) {
    return name.size() == n.size() && startswithnocase(name, n);
  };
  return startswithnocase(name, "content-") || is("subject") || is("message-id") ||
         is("encrypted") || is("mime-version");
}

namespace {

// A fragment's number or count: digits only, so no sign, blank or overflow gets in.
bool fragmentnumber(std::string_view v, std::uint64_t& out) {
  if (v.empty() || v.size() > 18) return false;
  out = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

}  // namespace

void tracker::field(std::string_view line, std::uint64_t length) {
  if (length > line.size()) cut_ = true;
  std::string* to = current_;
  std::string_view value = line;
  if (!isblank(line.front())) {
    const size_t colon = fieldnameend(line);
    const std::string_view name = line.substr(0, colon);
    to = nullptr;
    if (name.size() == 12 && startswithnocase(name, "content-type")) to = &type_;
    if (name.size() == 19 && startswithnocase(name, "content-disposition")) to = &disposition_;
    if (name.size() == 25 && startswithnocase(name, "content-transfer-encoding")) to = &encoding_;
    // A repeated field: the first one counts.
    if (to != nullptr && !to->empty()) to = nullptr;
    value = line.substr(colon + 1);
    current_ = to;
    if (fragments_) keeping_ = !enclosedfield(name);
  }
  if (keeping_ && kept_.size() + line.size() < fragmentheaderkeep) kept_.append(line).append("\n");
  if (to == nullptr) return;
  // Unfolding keeps the blank that began the folded line.
  if (to->size() + value.size() > fieldkeep) {
    cut_ = true;
    value = value.substr(0, fieldkeep - to->size());
  }
  to->append(value);
}

bool tracker::startfragment(const fieldvalue& type) {
  fragmentinfo f;
  bool number = false, total = false, sane = true;
  for (const parameter& p : type.parameters) {
    if (p.name == "id" && f.id.empty()) f.id = p.value;
    if (p.name == "number" && !number)
      number = true, sane = sane && fragmentnumber(p.value, f.number);
    if (p.name == "total" && !total) total = true, sane = sane && fragmentnumber(p.value, f.total);
  }
  // Without an id and a number it cannot be joined: it is read as any text.
  if (!sane || f.id.empty() || f.number == 0 || (total && f.total < f.number)) return false;
  if (f.number == 1) f.headers = kept_;
  fragment_ = std::move(f);
  isfragment_ = true;
  name_.clear();
  nametruncated_ = false;
  at_ = where::base64body;
  return true;
}

bool tracker::endheaders() {
  at_ = where::text;
  isfragment_ = false;
  fieldvalue type = parsefield(type_);
  if (type.token.empty() || type.token.find('/') == std::string::npos)
    type.token = digestchild_ ? "message/rfc822" : "text/plain";
  if (type.token.starts_with("multipart/")) {
    for (const parameter& p : type.parameters) {
      if (p.name != "boundary" || p.value.empty() || p.value.size() > maxboundary) continue;
      if (levels_.size() < maxdepth) levels_.push_back({p.value, type.token == "multipart/digest"});
      break;
    }
    return false;
  }
  const fieldvalue encoding = parsefield(encoding_);
  const transfer undone = encoding.token == "quoted-printable" ? transfer::quotedprintable
                          : encoding.token == "base64"         ? transfer::base64
                                                               : transfer::none;
  if (type.token == "message/rfc822") {
    // The part is a whole message: its own header block starts at once (in its decoded text,
    // when it was sent encoded).
    decoded_ = undone;
    startheaders(false);
    return false;
  }
  if (fragments_ && type.token == "message/partial" && startfragment(type)) return true;
  // Quoted-printable leaves a text readable but spoils the lines in it: it is undone first.
  if (undone == transfer::quotedprintable) {
    decoded_ = undone;
    return false;
  }
  if (undone != transfer::base64) return false;
  const fieldvalue disposition = parsefield(disposition_);
  name_ = parametervalue(disposition.parameters, "filename");
  if (name_.empty()) name_ = parametervalue(type.parameters, "name");
  nametruncated_ = cut_ || name_.size() > namekeep;
  if (name_.size() > namekeep) name_.resize(namekeep);
  // A text part without a name is the mail's own text, not an attachment: what it holds is
  // looked at once its base64 is undone.
  if (name_.empty() && type.token.starts_with("text/")) {
    decoded_ = transfer::base64;
    return false;
  }
  at_ = where::base64body;
  return true;
}

bool tracker::take(std::string_view line, std::uint64_t length) {
  decoded_ = transfer::none;
  bodyhere_ = false;
  const bool afterempty = lastempty_ || at_ == where::base64body || at_ == where::start;
  lastempty_ = length == 0;
  // A mailbox's next message: whatever the last one left open is closed.
  if (afterempty && isfromline(line)) {
    lastfrom_ = false;
    levels_.clear();
    startheaders(false);
    return false;
  }
  // Right after the last message's last line, a "From " line starts the next one when a
  // header block follows it.
  if (std::exchange(lastfrom_, false) && !line.empty() && !isblank(line.front()) &&
      fieldnameend(line) != std::string_view::npos) {
    levels_.clear();
    startheaders(false);
    field(line, length);
    return false;
  }
  lastfrom_ = isfromline(line);
  bool closing = false;
  const int k = boundaryof(line, length, closing);
  if (k >= 0) {
    const bool digest = levels_[static_cast<size_t>(k)].digest;
    // Levels inside this one that never closed end with it.
    levels_.resize(static_cast<size_t>(k) + (closing ? 0 : 1));
    if (closing) {
      at_ = where::text;  // the epilogue, or the enclosing part's text
    } else {
      startheaders(digest);
    }
    return false;
  }
  switch (at_) {
    case where::start:
      if (fieldnameend(line) == std::string_view::npos) {
        at_ = where::text;
        return false;
      }
      startheaders(false);
      field(line, length);
      return false;
    case where::headers:
      if (length == 0) return endheaders();
      if (isblank(line.front()) || fieldnameend(line) != std::string_view::npos) {
        field(line, length);
      } else if (!isfromline(line) && length <= line.size()) {
        // A line that is no header field ends the block even without the empty line, as
        // mailers read it: the part's body starts here.
        bodyhere_ = true;
        const bool attachment = endheaders();
        // A message without a header block of its own: its text starts here.
        if (at_ == where::headers) at_ = where::text;
        return attachment;
      } else {
        // Not a header block after all.
        at_ = where::text;
      }
      return false;
    case where::text:
    case where::base64body:
      at_ = where::text;
      // Outside every multipart, a header block after an empty line starts another message
      // (a digest, mail files read one after the other).
      if (afterempty && levels_.empty() && fieldnameend(line) != std::string_view::npos) {
        startheaders(false);
        field(line, length);
      }
      return false;
  }
  return false;
}

}  // namespace vorn::codec::mime
