// The public memory functions: the stream codec over memory streams.
#include "codec/codec.hpp"
#include "codec/framing.hpp"

namespace vorn::codec {

std::string encodebody(std::string_view bytes, method m, isa set) {
  std::string body;
  body.reserve(bytes.size() / linebytes * fulllinelength + 2 * fulllinelength);
  platform::infile in(bytes);
  platform::outfile out(&body);
  (void)encode(in, out, m, set);
  out.close();
  return body;
}

std::string encodefile(std::string_view bytes, unsigned mode, std::string_view name, method m,
                       isa set) {
  std::string file = formatbeginline(mode, name, m);
  file += encodebody(bytes, m, set);
  file += endlinefor(m);
  return file;
}

result decodebody(std::string_view text, method m, std::string& bytes, isa set) {
  platform::infile in(text);
  platform::textin t(in);
  platform::outfile out(&bytes);
  const result r = decode(t, out, m, set);
  out.close();
  return r;
}

result decodefile(std::string_view text, method m, std::string& bytes, beginline& begin, isa set) {
  platform::infile in(text);
  platform::textin t(in);
  if (!findbeginline(t, begin, formof(m))) return {status::nobegin, 0};
  platform::outfile out(&bytes);
  result r = decode(t, out, m, set);
  out.close();
  // A base64 body ends with its end line.
  if (m != method::base64 && r.code == status::done && !checkendline(t)) r.code = status::noend;
  return r;
}

method detectbody(std::string_view text) {
  platform::infile in(text);
  platform::textin t(in);
  return detect(t);
}

analysis analyzebody(std::string_view text, form which) {
  platform::infile in(text);
  platform::textin t(in);
  return analyze(t, which);
}

}  // namespace vorn::codec
