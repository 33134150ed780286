// The quote marks a reply puts before every line it quotes, as the decoder reads past them and
// the driver looks past them for a begin line. Internal to the codec and its driver.
#pragma once

#include <cstddef>
#include <string_view>

#include "codec/core.hpp"

namespace vorn::codec {

// The length of the quote mark at the start of `text`: "> ", ">" or "| "; 0 when none.
constexpr size_t quotemark(std::string_view text) {
  if (text.starts_with("> ") || text.starts_with("| ")) return 2;
  return text.starts_with(">") ? 1 : 0;
}

// A quote prefix as it stands alone on a quoted empty line, whose blank after the last mark
// mail may have stripped.
inline std::string_view emptyquotedline(std::string_view prefix) {
  while (!prefix.empty() && isblankchar(prefix.back())) prefix.remove_suffix(1);
  return prefix;
}

}  // namespace vorn::codec
