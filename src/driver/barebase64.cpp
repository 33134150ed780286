#include "driver/barebase64.hpp"

#include "codec/base64.hpp"
#include "codec/core.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

void barebase64::block(std::string_view text) {
  if (!possible_) return;
  if (keep_) {
    if (!copy_) {
      copy_.emplace();
      if (!copy_->create()) possible_ = false;
    }
    if (possible_ && !copy_->writeat(text.data(), text.size(), copied_)) possible_ = false;
    copied_ += text.size();
  }
  for (size_t at = 0; at < text.size() && possible_;) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      // Bounded: no line of a body is longer than a few hundred characters.
      if (partial_.size() + (text.size() - at) > 4096) possible_ = false;
      partial_.append(text.substr(at));
      break;
    }
    if (partial_.empty()) {
      line(text.substr(at, nl - at));
    } else {
      partial_.append(text.substr(at, nl - at));
      line(partial_);
      partial_.clear();
    }
    at = nl + 1;
  }
  if (!possible_) copy_.reset();
}

void barebase64::line(std::string_view l) {
  while (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  if (l.empty()) return;
  if (ended_) {
    possible_ = false;
    return;
  }
  size_t pad = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] == '=') {
      ++pad;
      continue;
    }
    if (pad > 0 || !codec::inbase64alphabet(l[i])) {
      possible_ = false;
      return;
    }
  }
  if (pad > 2) possible_ = false;
  if (lines_ == 0) {
    width_ = l.size();
    if (width_ % 4 != 0 || width_ < 16) possible_ = false;
  } else if (l.size() > width_) {
    possible_ = false;
  }
  if (l.size() < width_ || pad > 0) ended_ = true;
  ++lines_;
  chars_ += l.size();
}

bool barebase64::whole() {
  if (possible_ && !partial_.empty()) {
    const std::string last = std::move(partial_);
    line(last);
  }
  return possible_ && lines_ > 0 && chars_ % 4 == 0;
}

std::string barename(std::string_view inname) {
  const std::string_view name = codec::lastcomponent(inname);
  for (std::string_view ext : {".b64", ".base64"}) {
    if (name.size() <= ext.size()) continue;
    if (!codec::startswithnocase(name.substr(name.size() - ext.size()), ext)) continue;
    return codec::localname(name.substr(0, name.size() - ext.size()));
  }
  return {};
}

}  // namespace vorn::driver
