#include "driver/scanrun.hpp"

#include <algorithm>
#include <cerrno>

#include "driver/cli.hpp"
#include "driver/failures.hpp"
#include "platform/console.hpp"

namespace vorn::driver {

namespace {

// A single input smaller than a block needs a block only as large as itself (and the look
// past its end): a small run maps no memory.
size_t blockfor(const platform::infile& in, size_t inputs) {
  const long long size = in.status().size;
  if (inputs != 1 || size < 0 || static_cast<unsigned long long>(size) >= reader::blocksize)
    return reader::blocksize;
  return std::max<size_t>(static_cast<size_t>(size) + 1, 1024);
}

}  // namespace

reader::reader(platform::infile& in, std::vector<std::string> names, bool metered)
    : first_(in),
      names_(std::move(names)),
      metered_(metered),
      blocksize_(blockfor(in, names_.size())),
      block_(platform::makepagebuffer(blocksize_)) {
  current_ = &first_;
  if (names_.size() > 1) starts_.emplace_back(0, 0);
  if (metered_) meter_.emplace(first_);
}

void reader::fill() {
  while (text_.pos == text_.size && !ended_) {
    size_t got = 0;
    if (aside == nullptr || !aside->block(*current_, block_.get(), blocksize_, got))
      got = current_->readsome(block_.get(), blocksize_);
    if (current_->failed()) {
      platform::report(shownname(names_[index_]), current_->error());
      endrun(exitcode::input);
    }
    text_ = {block_.get(), got, 0};
    if (got > 0 && watcher != nullptr) watcher->block({block_.get(), got});
    if (got > 0) {
      if (names_.size() > 1)
        lines_ += static_cast<std::uint64_t>(std::count(block_.get(), block_.get() + got, '\n'));
      unterminated_ = block_.get()[got - 1] != '\n';
      break;
    }
    // An input that does not end its last line: the next input's first line is a line of its
    // own (a mail's "From " line, say), never the end of that one.
    if (unterminated_ && index_ + 1 < names_.size()) {
      unterminated_ = false;
      static const char newline = '\n';
      text_ = {&newline, 1, 0};
      ++lines_;
      break;
    }
    if (!opennext()) ended_ = true;
  }
}

std::uint64_t reader::unread() const {
  const long long size = current_->status().size;
  if (size < 0 || static_cast<std::uint64_t>(size) < current_->total()) return 0;
  const std::uint64_t whole = static_cast<std::uint64_t>(size);
  return std::min(whole, whole - current_->total() + blocksize_);
}

std::pair<std::string, std::uint64_t> reader::locate(std::uint64_t line) const {
  if (joined != nullptr) line = joined->inputline(line);
  size_t k = 0;
  for (size_t i = 0; i < starts_.size(); ++i)
    if (starts_[i].second < line) k = i;
  const std::uint64_t before = starts_.empty() ? 0 : starts_[k].second;
  return {shownname(names_[starts_.empty() ? 0 : starts_[k].first]), line - before};
}

std::string reader::where(std::uint64_t line) const {
  const auto [name, local] = locate(line);
  return name + ":" + std::to_string(local);
}

std::string reader::where(std::uint64_t line, const std::vector<std::uint64_t>& decoded) const {
  const auto [name, local] = locate(line);
  return placename(name, local, decoded);
}

std::string reader::gap(const codec::gap& g) const {
  const auto [name, first] = locate(g.first);
  return gapline(name, first, first + (g.last - g.first), first, g.decoded);
}

// The next input, when there is one that opens; one that does not is reported and the run
// goes on without it (its exit code counted as the run's first failure).
bool reader::opennext() {
  while (index_ + 1 < names_.size()) {
    ++index_;
    meter_.reset();
    next_.emplace();
    const std::string& name = names_[index_];
    if (name == "-") {
      next_->usestdin();
    } else if (!next_->open(name)) {
      platform::report(shownname(name), errno);
      failedinput = true;
      continue;
    }
    current_ = &*next_;
    if (metered_) meter_.emplace(*current_);
    starts_.emplace_back(index_, lines_);
    return true;
  }
  return false;
}

void runscan(reader& r, codec::scan& sc, scansink& to) {
  size_t inputs = r.opened();
  for (;;) {
    r.fill();
    if (r.opened() != inputs) inputs = r.opened(), sc.newinput();
    codec::outbuffer out = to.room();
    const codec::scan::event e = sc.next(r.text(), out, r.ended());
    to.wrote(out.pos);
    if (e == codec::scan::event::more) continue;
    if (!to.take(e) || e == codec::scan::event::end) return;
  }
}

}  // namespace vorn::driver
