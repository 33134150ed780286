// The one-shot calls: each a few lines over the entry encoder and decoder.
#include <algorithm>

#include "codec/core.hpp"
#include "codec/detect.hpp"

namespace vorn::codec {

std::string encodebody(std::string_view bytes, method m, isa set) {
  if (m == method::none) return encodefile(bytes, 0, "", m, set);
  // The entry's text less its begin and end lines. The begin line is written apart and the
  // body where the string starts, so the body is not copied once more to drop the line.
  encoder e(m, 0, "", set, bytes.size());
  std::string head, body;
  e.feed({}, head);
  if (head.find('\n') + 1 != head.size()) {
    const std::string file = encodefile(bytes, 0, "", m, set);
    const size_t begin = file.find('\n') + 1;
    return file.substr(begin, file.size() - begin - endlinefor(m).size());
  }
  body.reserve(encoder::encodedsize(m, bytes.size(), 0));
  e.feed(bytes, body);
  e.finish(body);
  body.resize(body.size() - endlinefor(m).size());
  return body;
}

std::string encodefile(std::string_view bytes, unsigned mode, std::string_view name, method m,
                       isa set) {
  encoder e(m, mode, name, set, bytes.size());
  std::string file;
  file.reserve(encoder::encodedsize(m, bytes.size(), name.size() + 20));
  e.feed(bytes, file);
  e.finish(file);
  return file;
}

result decodebody(std::string_view text, method m, std::string& bytes, isa set) {
  decoder d(m, set);
  d.bodyonly(formof(m));
  status st = d.feed(text, bytes);
  // A status other than more is already the outcome and must be kept, so finish runs only while
  // the decoder still waits for text.
  if (st == status::more) st = d.finish(bytes);
  return {st, d.bodylines()};
}

result decodefile(std::string_view text, method m, std::string& bytes, beginline& begin, isa set) {
  decoder d(m, set);
  status st = d.feed(text, bytes);
  if (st == status::more) st = d.finish(bytes);
  // On nobegin the caller's begin keeps what it held.
  if (st != status::nobegin) begin = d.begin();
  return {st, d.bodylines()};
}

method detectbody(std::string_view text) {
  // The body in text mode: no carriage return, nothing from the first Ctrl-Z on.
  std::string window(text.substr(0, std::min(text.find(ctrlz), text.size())));
  std::erase(window, carriagereturn);
  // Cut after the carriage returns are gone, so they do not count against holdlimit.
  window.resize(std::min(window.size(), detection::holdlimit));
  detection found;
  size_t at = 0;
  for (size_t nl; !found.decided() && (nl = window.find('\n', at)) != std::string::npos;
       at = nl + 1)
    found.take(std::string_view(window).substr(at, nl - at));
  // A window of exactly holdlimit characters counts as cut short, even when the text ended right
  // there.
  return found.verdict(window.size() < detection::holdlimit);
}

analysis analyzebody(std::string_view text, form which) {
  decoder d(method::none, bestisa(), true);
  d.bodyonly(which);
  // Takes whatever the decoder writes and is dropped: the answer is in found(), the status and the
  // line count.
  std::string none;
  status st = d.feed(text, none);
  if (st == status::more) st = d.finish(none);
  return {d.found(), st, d.bodylines()};
}

analysis analyzefile(std::string_view text, beginline& begin) {
  decoder d(method::none, bestisa(), true);
  std::string none;
  status st = d.feed(text, none);
  if (st == status::more) st = d.finish(none);
  if (st != status::nobegin) begin = d.begin();
  return {d.found(), st, d.bodylines()};
}

}  // namespace vorn::codec
