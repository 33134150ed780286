/*
 * Parses and builds the lines that bracket an encoded body, and strips path parts from names.
 * parsebeginline and formatbeginline agree on one layout: prefix, octal mode, blank, name. The
 * prefix and plain end-line tests share startswithnocase, while the base64 end line is fed
 * character by character to an endlinewatch.
 */
#include "codec/base64.hpp"
#include "codec/core.hpp"

namespace vorn::codec {

// The prefix must already be lower case: only the text is folded, and only its ASCII letters.
bool startswithnocase(std::string_view text, std::string_view lowerprefix) {
  if (text.size() < lowerprefix.size()) return false;
  for (size_t i = 0; i < lowerprefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerprefix[i]) return false;
  }
  return true;
}

bool parsebeginline(std::string_view h, beginline& out, form accept) {
  constexpr std::string_view uuprefix = "begin ", base64prefix = "begin-base64 ";
  const auto allows = [accept](form f) {
    return (static_cast<int>(accept) & static_cast<int>(f)) != 0;
  };
  form which;
  size_t i;
  // The prefixes differ at their sixth character, blank against hyphen, so the order of the tests
  // does not matter.
  if (allows(form::uu) && startswithnocase(h, uuprefix)) {
    which = form::uu, i = uuprefix.size();
  } else if (allows(form::base64) && startswithnocase(h, base64prefix)) {
    which = form::base64, i = base64prefix.size();
  } else {
    return false;
  }
  while (i < h.size() && isblankchar(h[i])) ++i;
  const size_t digits = i;
  unsigned mode = 0;
  // Each digit shifts the mode by three bits: "644" goes 6, 52, 420. The mask keeps 16 bits, so a
  // long run of digits cannot overflow.
  for (; i < h.size() && h[i] >= '0' && h[i] <= '7'; ++i)
    mode = ((mode << 3) | static_cast<unsigned>(h[i] - '0')) & 0xFFFFu;
  // The digits end at a blank or the line: "begin 648 x" and "begin 644x" are not begin
  // lines. The name may be missing.
  if (i == digits || (i < h.size() && !isblankchar(h[i]))) return false;
  while (i < h.size() && isblankchar(h[i])) ++i;
  size_t end = h.size();
  while (end > i && isblankchar(h[end - 1])) --end;
  out.mode = mode;
  out.name = h.substr(i, end - i);
  out.truncated = false;
  out.which = which;
  return true;
}

std::string formatbeginline(unsigned mode, std::string_view name, method m) {
  std::string digits;
  // Runs once even for mode 0, giving the "0" without which parsebeginline would reject the line.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (mode & 7u)));
    mode >>= 3;
  } while (mode != 0);
  std::string line = (m == method::base64 ? "begin-base64 " : "begin ") + digits + " ";
  line += name;
  line += '\n';
  return line;
}

bool isendline(std::string_view line, bool newline) {
  return newline && line.size() == 3 && startswithnocase(line, "end");
}

std::string_view lastcomponent(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string localname(std::string_view name) {
  std::string last(lastcomponent(name));
  const auto isletter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (last.size() >= 2 && last[1] == ':' && isletter(last[0])) last.erase(0, 2);
  // Tested after the drive prefix is gone, so "C:.." is refused too. An empty result means no
  // usable name.
  if (last == "." || last == ".." || last.find('\0') != std::string::npos) return {};
  return last;
}

bool isbase64endline(std::string_view text) {
  endlinewatch line;
  for (char c : text)
    if (!line.see(c)) return false;
  return line.isend();
}

}  // namespace vorn::codec
