// The decode and analyze runs: one loop each over the input's blocks, feeding the entry
// decoder, and the outputs its entries go to.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/methods.hpp"
#include "driver/failures.hpp"
#include "driver/output.hpp"
#include "driver/placement.hpp"
#include "driver/runs.hpp"
#include "driver/splitrun.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/progress.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view streamafteranalysis =
    "A stream cannot be decoded after it has been analysed; -d finds the method itself.\n";

// The input of a decode or an analysis, read in blocks into a buffer that starts on a page.
// The decoder takes every byte it is given (it keeps a line cut by the block's end), so each
// read fills the buffer from its start, at the file position's own page phase. With several
// inputs they are read one after the other as one text.
class reader {
 public:
  static constexpr size_t blocksize = 256 * 1024;

  // `in` is open on names[0]; the others are opened as the text reaches them.
  // metered: show the progress line while each input is read.
  reader(platform::infile& in, std::vector<std::string> names, bool metered)
      : first_(in),
        names_(std::move(names)),
        metered_(metered),
        blocksize_(blockfor(in, names_.size())),
        block_(platform::makepagebuffer(blocksize_)) {
    current_ = &first_;
    if (names_.size() > 1) starts_.emplace_back(0, 0);
    if (metered_) meter_.emplace(first_);
  }

  platform::infile& current() { return *current_; }
  const std::string& currentname() const { return names_[index_]; }

  // One call of the decoder over the text of the block, once the input has ended its finish.
  // Each part line ends the text a decoder reads, unless part lines are text (wholetext).
  codec::status step(codec::decoder& d, codec::outbuffer& out) {
    fill();
    if (wholetext) return ended_ ? d.finish(out) : d.decode(text_, out);
    return cut_.step(d, text_, out, ended_);
  }
  // A new block once the last is used up, or the end of the input once none comes. A failed
  // read ends the run with exit code 1.
  void fill() {
    while (text_.pos == text_.size && !ended_) {
      const size_t got = current_->readsome(block_.get(), blocksize_);
      if (current_->failed()) {
        platform::report(shownname(names_[index_]), current_->error());
        endrun(exitcode::input);
      }
      text_ = {block_.get(), got, 0};
      if (got > 0) {
        if (names_.size() > 1)
          lines_ += static_cast<std::uint64_t>(std::count(block_.get(), block_.get() + got, '\n'));
        break;
      }
      if (!opennext()) ended_ = true;
    }
  }
  codec::partcutter& cutter() { return cut_; }
  // Reads past the text up to the next part line, or to the input's end: a decoder that has
  // ended its text (at a Ctrl-Z) leaves the rest of its part unread.
  void skiptopart() {
    while (!wholetext) {
      fill();
      if (cut_.skip(text_, ended_)) return;
    }
  }

  // At least the bytes of the current input not yet decoded: those not read, and the last
  // block, which the decoder may still hold; 0 when not known.
  std::uint64_t unread() const {
    const long long size = current_->status().size;
    if (size < 0 || static_cast<std::uint64_t>(size) < current_->total()) return 0;
    const std::uint64_t whole = static_cast<std::uint64_t>(size);
    return std::min(whole, whole - current_->total() + blocksize_);
  }

  // "NAME:LINE" for a line counted over the whole text: the input it stands in, and its line
  // there.
  std::string where(std::uint64_t line) const {
    size_t k = 0;
    for (size_t i = 0; i < starts_.size(); ++i)
      if (starts_[i].second < line) k = i;
    const std::uint64_t before = starts_.empty() ? 0 : starts_[k].second;
    return shownname(names_[starts_.empty() ? 0 : starts_[k].first]) + ":" +
           std::to_string(line - before);
  }

 private:
  // A single input smaller than a block needs a block only as large as itself (and the look
  // past its end): a small run maps no memory.
  static size_t blockfor(const platform::infile& in, size_t inputs) {
    const long long size = in.status().size;
    if (inputs != 1 || size < 0 || static_cast<unsigned long long>(size) >= blocksize)
      return blocksize;
    return std::max<size_t>(static_cast<size_t>(size) + 1, 1024);
  }

  // The next input, when there is one that opens; one that does not is reported and the run
  // goes on without it (its exit code counted as the run's first failure).
  bool opennext() {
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

  platform::infile& first_;
  std::vector<std::string> names_;
  bool metered_;
  size_t blocksize_;
  size_t index_ = 0;
  platform::infile* current_;
  std::optional<platform::infile> next_;
  std::optional<platform::progressmeter> meter_;
  platform::pagebuffer block_;
  codec::inbuffer text_;
  codec::partcutter cut_;
  bool ended_ = false;
  std::uint64_t lines_ = 0;  // newlines read so far over all inputs
  // Each input opened so far (its index in names_) and the lines before it.
  std::vector<std::pair<size_t, std::uint64_t>> starts_;

 public:
  bool failedinput = false;  // an input after the first could not be opened
  bool wholetext = false;    // part lines are text like any other (the analysis)
};

// The name a new file of this placement is created under; the run ends (exit code 2) when
// the begin line's name cannot be one. Tells the user of a name the file did not carry.
std::string creatablename(const codec::beginline& begin, const placement& p) {
  if (p.why == placement::refusal::toolong) {
    platform::report(shownname(begin.name.substr(0, 64)) + "...", ENAMETOOLONG);
    endrun(exitcode::output);
  }
  if (p.why == placement::refusal::unusable) {
    platform::complain(shownname(begin.name) + ": not a usable file name\n");
    endrun(exitcode::output);
  }
  // A begin line that names no file still carries one: it gets a name of its own, never one
  // that is taken.
  if (p.unnamed) {
    const std::string& own = p.taken.empty() ? p.name : p.taken;
    platform::complain(std::string(begin.mime ? "The MIME part" : "The begin line") +
                       " names no file; it is decoded into " + own + ".\n");
  }
  // A name an earlier file of this run made is not made again: NAME.1, NAME.2, ... instead.
  if (!p.taken.empty())
    platform::complain(shownname(p.taken) +
                       ": an earlier file of this input has that name; this one is written as " +
                       shownname(p.name) + "\n");
  return p.name;
}

// The most bytes `text` characters of a body of this form decode into: 3 of every 4 in
// base64, 45 of every 62 (a full line and its newline) in UU and XX; 0 when text is not known.
std::uint64_t mostbytes(codec::form which, std::uint64_t text) {
  if (text == 0) return 0;
  return which == codec::form::base64 ? text / 4 * 3 + 3 : text / 62 * 45 + 45;
}

// Where the files of one input go: with an outfile (or "-") all of them into that one output,
// opened at the first; otherwise each into a new file of its begin-line name, and never into
// one that an earlier file of this run made.
class destination {
 public:
  destination(const runplan& s, reader& r, bool keepgoing) : s_(s), r_(r), keepgoing_(keepgoing) {}

  // The output for the file of this begin line.
  output& openfor(const codec::beginline& begin) {
    if (shared_) return *shared_;
    const options& o = s_.given;
    const placement p = place(o, begin, made_);
    target t;
    if (p.how == placement::kind::standardoutput) {
      t.how = target::kind::standardoutput;
      t.shown = o.outfilenamegiven ? o.outfile : shownname(begin.name);
    } else {
      t.how = p.how == placement::kind::outfile ? target::kind::asgiven : target::kind::newfile;
      t.name = p.how == placement::kind::outfile ? p.name : creatablename(begin, p);
      t.shown = shownname(t.name);
      t.protect = o.fileprotect;
      t.setmode = true;
      t.mode = p.mode;
      if (o.namesareinputs) t.inputs = s_.inputs;
      t.expected = mostbytes(begin.which, r_.unread());
    }
    own_.emplace();
    name_ = t.name;
    try {
      own_->open(t, r_.current());
    } catch (const runexit& e) {
      if (keepgoing_ && e.code == exitcode::exists)
        platform::complain(t.shown + ": exists; not overwritten\n");
      throw;
    }
    if (o.outfilenamegiven) shared_ = &*own_;
    return *own_;
  }
  // The file is done: its own output takes its name, a shared one stays open for the next.
  void filedone(runoutcome& outcome) {
    if (shared_) return;
    try {
      own_->close();
    } catch (const runexit& e) {
      if (keepgoing_ && e.code == exitcode::exists)
        platform::complain(shownname(name_) + ": exists; not overwritten\n");
      own_.reset();
      outcome.fail(e.code);
      return;
    }
    own_.reset();
    made_.insert(name_);
  }
  // The file failed: its output goes as a failed one goes (see output).
  // A shared output stays open: the files before and after this one go on into it.
  void abandon() {
    if (!shared_) own_.reset();
  }
  void rundone() {
    if (shared_) shared_->close();
  }

 private:
  const runplan& s_;
  reader& r_;
  const bool keepgoing_;
  std::optional<output> own_;
  output* shared_ = nullptr;
  std::string name_;
  std::set<std::string> made_;
};

// The lines between the parts of a split posting that the decoder skipped, on the error
// stream.
void reportgaps(codec::decoder& d, const std::string& inshown) {
  for (const codec::gap& g : d.takegaps()) platform::complain(gapline(inshown, g.first, g.last));
}

// How the decoder's entry ended, for the failure table.
entryend endof(const codec::decoder& d, codec::status st) {
  return {st, d.begin().which, d.begin().mime, d.badcharacter()};
}

// Decodes one entry of the input into the output its begin line chooses, opened as soon as
// the body begins; returns how the entry ended. With keepgoing, an output that cannot be
// made or written fails this entry alone: the rest of its body is read and dropped.
codec::status decodeentry(const runplan& s, reader& r, codec::decoder& d, destination& to,
                          runoutcome& outcome, bool& written) {
  const bool keepgoing = outcome.keepgoing();
  const std::string inshown = shownname(r.currentname());
  output* out = nullptr;
  bool discard = false;
  std::vector<char> dropped;
  written = false;
  for (;;) {
    // Before the body nothing is written: no room is given until the output is open.
    codec::outbuffer bytes;
    if (out != nullptr) {
      bytes.size = out->file().space(codec::decoder::minroom, bytes.data);
    } else if (discard) {
      dropped.resize(64 * 1024);
      bytes = {dropped.data(), dropped.size(), 0};
    }
    const codec::status st = r.step(d, bytes);
    if (out != nullptr) {
      out->file().commit(bytes.pos);
      try {
        out->check();
      } catch (const runexit& e) {
        if (!keepgoing) throw;
        to.abandon();
        out = nullptr, discard = true;
        outcome.fail(e.code);
      }
    } else if (!discard && d.inbody()) {
      try {
        out = &to.openfor(d.begin());
      } catch (const runexit& e) {
        if (!keepgoing) throw;
        to.abandon();
        discard = true;
        outcome.fail(e.code);
        continue;
      }
      written = true;
      if (!s.quiet)
        platform::say(
            announcement(d.found(), "DECODING", shownname(r.currentname()), out->shown()));
      continue;
    }
    reportgaps(d, inshown);
    if (st != codec::status::more) {
      written = written && out != nullptr;
      return st;
    }
  }
}

}  // namespace

namespace {

// The files of the text a decoder reads, in turn: with c every one, the first that fails
// ending the run or with c and m reported and the run going on. `base` is the input line
// before the decoder's first; `tail`: the text follows a part of a file in parts. Returns
// whether a file was reached.
bool decodeentries(const runplan& s, reader& r, codec::decoder& d, destination& to,
                   runoutcome& outcome, std::uint64_t base, bool tail) {
  for (bool first = true;; first = false) {
    bool written = false;
    const codec::status st = decodeentry(s, r, d, to, outcome, written);
    // The decoder's text is over: what it left of its part (after a Ctrl-Z) is read past.
    if (st == codec::status::nobegin) r.skiptopart();
    const failure f = failurefor(runkind::decode, endof(d, st));
    const exitcode code = f.code;
    if (code == exitcode::done) {
      if (written) to.filedone(outcome);
    } else if (st == codec::status::nobegin && (!first || tail || r.cutter().atpart())) {
      // The input's files may all be in parts, whose lines come next.
      return !first;
    } else {
      platform::complain(r.where(base + d.line()) + ": " + f.why + "\n");
      platform::complain(f.verdict);
      // A whole body takes its name; any other is not known to be whole.
      if (st == codec::status::noendline && written) {
        to.filedone(outcome);
      } else {
        to.abandon();
      }
      outcome.fail(code);
      if (st == codec::status::nobegin) return false;
    }
    if (!s.decodeeveryfile) return true;
    d.next();
  }
}

// The run's input and outputs, lent to the decoding of files in parts.
class lentinput : public partinput {
 public:
  lentinput(const runplan& s, reader& r, destination& to, runoutcome& outcome)
      : s_(s), r_(r), to_(to), outcome_(outcome) {}
  codec::status step(codec::decoder& d, codec::outbuffer& out) override { return r_.step(d, out); }
  codec::partcutter& cutter() override { return r_.cutter(); }
  std::string where(std::uint64_t line) const override { return r_.where(line); }
  std::string inputshown() const override { return shownname(r_.currentname()); }
  output& openfor(const codec::beginline& begin, codec::method) override {
    return to_.openfor(begin);
  }
  void failed(const codec::partline*, const codec::beginline*, std::uint64_t,
              const std::string& why, exitcode code) override {
    platform::complain(why + "\n");
    platform::complain(partsverdict(code));
  }
  void filedone() override { to_.filedone(outcome_); }
  void abandon() override { to_.abandon(); }
  void skiptopart() override { r_.skiptopart(); }
  void entries(codec::decoder& d, std::uint64_t base) override {
    (void)decodeentries(s_, r_, d, to_, outcome_, base, true);
  }

 private:
  const runplan& s_;
  reader& r_;
  destination& to_;
  runoutcome& outcome_;
};

}  // namespace

void decoderun(const runplan& s, platform::infile& in, runoutcome& outcome) {
  reader r(in, s.inputs, true);
  codec::decoder d(s.method);
  destination to(s, r, outcome.keepgoing());
  const bool reached = decodeentries(s, r, d, to, outcome, 0, false);
  // A part line ended the text: the rest of the input holds files in parts.
  if (r.cutter().atpart() && (s.decodeeveryfile || !reached)) {
    r.cutter().countfrom(d.line());
    lentinput lent(s, r, to, outcome);
    decodeparts(s, lent, outcome);
  }
  if (r.failedinput) outcome.fail(exitcode::input);
  to.rundone();
}

namespace {

// One file of a listing, in the columns the listing shows.
struct listrow {
  std::string mode, size, method, state, name;
};

// The rows of a listing, written to standard output in blocks: each block's columns are as wide
// as its widest entry, so memory stays bounded however many files the input holds.
class listing {
 public:
  explicit listing(output& out) : out_(out) {}
  void add(listrow row) {
    held_ += row.state.size() + row.name.size();
    rows_.push_back(std::move(row));
    // Names from the input may be long: the bytes held are bounded as well as the rows.
    if (rows_.size() == blockrows || held_ > blockbytes) flush();
  }
  void flush() {
    size_t w[4] = {4, 4, 6, 5};
    for (const listrow& r : rows_) {
      w[0] = std::max(w[0], r.mode.size());
      w[1] = std::max(w[1], r.size.size());
      w[2] = std::max(w[2], r.method.size());
      w[3] = std::max(w[3], r.state.size());
    }
    if (!headed_) {
      rows_.insert(rows_.begin(), listrow{"mode", "size", "method", "state", "name"});
      headed_ = true;
    }
    std::string text;
    for (const listrow& r : rows_) {
      text += r.mode + std::string(w[0] - r.mode.size() + 2 + w[1] - r.size.size(), ' ') + r.size +
              "  ";
      text += r.method + std::string(w[2] - r.method.size() + 2, ' ');
      text += r.name.empty() ? r.state : r.state + std::string(w[3] - r.state.size() + 2, ' ');
      text += r.name + "\n";
    }
    rows_.clear();
    held_ = 0;
    width_ = w[0] + 2 + w[1];
    out_.file().write(text);
    out_.check();
  }
  // The total under the size column, after the last block.
  void total(std::uint64_t bytes, size_t files, size_t whole) {
    flush();
    const std::string size = std::to_string(bytes);
    const std::string count = std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                              std::to_string(whole) + " whole";
    out_.file().write(std::string(width_ > size.size() ? width_ - size.size() : 0, ' ') + size +
                      "  " + count + "\n");
    out_.check();
  }

 private:
  static constexpr size_t blockrows = 4096;
  static constexpr size_t blockbytes = 1024 * 1024;
  output& out_;
  std::vector<listrow> rows_;
  bool headed_ = false;
  size_t held_ = 0;
  size_t width_ = 10;
};

std::string methodword(codec::method m) {
  const codec::methodnames* n = codec::namesof(m);
  return n != nullptr ? std::string(n->listword) : "?";
}

}  // namespace

namespace {

// The files of a listing's input, each made into its row: the entries the decoder finds, and
// the files in parts, which the parts' decoding lends it as it would hand them to a decode.
class lister : public partinput {
 public:
  lister(const runplan& s, reader& r, listing& rows, runoutcome& outcome)
      : s_(s), r_(r), rows_(rows), outcome_(outcome), sink_(256 * 1024) {}

  // The entries of the text a decoder reads, up to its end or the next part line.
  void entries(codec::decoder& d, std::uint64_t base) override {
    for (;;) {
      std::uint64_t bytes = 0;
      codec::status st = codec::status::more;
      while (st == codec::status::more) {
        // The bytes are decoded, to test them, and dropped: a block that stays in the cache.
        codec::outbuffer o{sink_.data(), sink_.size(), 0};
        st = r_.step(d, o);
        bytes += o.pos;
        reportgaps(d, shownname(r_.currentname()));
      }
      if (st == codec::status::nobegin) {
        // What the decoder left of its part (after a Ctrl-Z) is read past.
        r_.skiptopart();
        return;
      }
      const codec::beginline& begin = d.begin();
      const failure f = failurefor(runkind::list, endof(d, st));
      const std::string method =
          begin.mime ? "MIME " + methodword(codec::method::base64) : methodword(d.found());
      add(begin, method, bytes, f.code,
          f.code == exitcode::done ? "whole" : f.why + " (" + r_.where(base + d.line()) + ")",
          st == codec::status::noendline);
      d.next();
    }
  }

  // Lent to the decoding of parts: a whole file in parts is written nowhere, only counted.
  codec::status step(codec::decoder& d, codec::outbuffer& out) override { return r_.step(d, out); }
  codec::partcutter& cutter() override { return r_.cutter(); }
  void skiptopart() override { r_.skiptopart(); }
  std::string where(std::uint64_t line) const override { return r_.where(line); }
  std::string inputshown() const override { return shownname(r_.currentname()); }
  output& openfor(const codec::beginline& begin, codec::method m) override {
    placing_ = begin;
    method_ = m;
    nowhere_.emplace();
    target t;
    t.name = t.shown = "/dev/null";
    nowhere_->open(t, r_.current());
    return *nowhere_;
  }
  void filedone() override {
    const std::uint64_t bytes = nowhere_->file().position();
    nowhere_->close();
    nowhere_.reset();
    add(placing_, methodword(method_) + " in parts", bytes, exitcode::done, "whole", false);
  }
  void abandon() override { nowhere_.reset(); }
  void failed(const codec::partline* p, const codec::beginline* begin, std::uint64_t decoded,
              const std::string& why, exitcode code) override {
    // A part line too damaged to tell its file: there is no file to list.
    if (p == nullptr) {
      platform::complain(why + "\n");
      return;
    }
    // Its mode is known once its first part came.
    codec::beginline b;
    if (begin != nullptr) b = *begin;
    b.name = p->name;
    add(b, methodword(p->m) + " in parts", decoded, code, why, false);
  }

  size_t files = 0, whole = 0;
  std::uint64_t totalbytes = 0;

 private:
  // The row of a file; the name is the one a decode of this input would create it under.
  void add(const codec::beginline& begin, std::string method, std::uint64_t size, exitcode code,
           std::string state, bool endlinemissing) {
    listrow row;
    row.mode = "0000";
    const placement p = place(s_.given, begin, made_);
    const unsigned mode = p.mode;
    for (int i = 0; i < 4; ++i)
      row.mode[3 - static_cast<size_t>(i)] = static_cast<char>('0' + ((mode >> (3 * i)) & 7u));
    row.size = std::to_string(size);
    row.method = std::move(method);
    row.state = std::move(state);
    // The name a decode of this input would create the file under, as the decode chooses it.
    bool named = true;
    if (p.how == placement::kind::standardoutput) {
      row.name = "(standard output)";
    } else if (p.how == placement::kind::refused) {
      row.name = begin.name.substr(0, 64) + (begin.truncated ? "..." : "");
      if (code == exitcode::done) {
        row.state = "not a usable file name";
        code = exitcode::output;
      }
      named = false;
    } else {
      row.name = p.name;
    }
    // A decode gives the name to a whole file, and to one whose end line alone is missing.
    if (named && (code == exitcode::done || endlinemissing)) made_.insert(row.name);
    row.name = shownname(row.name);
    ++files;
    totalbytes += size;
    if (code == exitcode::done) {
      ++whole;
    } else {
      outcome_.fail(code);
    }
    rows_.add(std::move(row));
  }

  const runplan& s_;
  reader& r_;
  listing& rows_;
  runoutcome& outcome_;
  std::vector<char> sink_;
  std::set<std::string> made_;  // names an earlier whole file of the input takes
  std::optional<output> nowhere_;
  codec::beginline placing_;
  codec::method method_ = codec::method::none;
};

}  // namespace

void listrun(const runplan& s, platform::infile& in, runoutcome& outcome) {
  output out;
  target t;
  t.how = target::kind::standardoutput;
  out.open(t, in);
  reader r(in, s.inputs, false);
  listing rows(out);
  lister files(s, r, rows, outcome);
  codec::decoder d(s.method);
  files.entries(d, 0);
  // A part line ended the text: the rest of the input holds files in parts.
  if (r.cutter().atpart()) {
    r.cutter().countfrom(d.line());
    decodeparts(s, files, outcome);
  }
  rows.total(files.totalbytes, files.files, files.whole);
  if (files.files == 0) {
    platform::complain(nobeginmarker);
    outcome.fail(exitcode::nobegin);
  }
  if (r.failedinput) outcome.fail(exitcode::input);
  out.close();
}

codec::method analyzerun(const options& s, platform::infile& in) {
  const std::string inshown = shownname(s.inname);
  codec::status st = codec::status::more;
  codec::decoder d(codec::method::none, codec::bestisa(), true);
  {
    reader r(in, {s.inname}, false);
    r.wholetext = true;
    codec::outbuffer none;
    while (st == codec::status::more) st = r.step(d, none);
  }
  const failure f = failurefor(runkind::analyze, endof(d, st));
  if (st == codec::status::nobegin) {
    platform::complain(f.verdict);
    endrun(f.code);
  }
  const codec::beginline& begin = d.begin();
  // The name the decode would create, as it would create it.
  const placement p = placebyname(begin, {});
  // The decode that may follow writes its data to standard output: nothing else goes there.
  // (An outfile "-" has sent them there already.)
  const bool tostdout = !s.outfilenamegiven && p.how == placement::kind::standardoutput;
  if (tostdout) platform::sendmessagestoerror();
  platform::say("Encoded filename is: " +
                shownname(tostdout || p.how == placement::kind::refused ? begin.name : p.name) +
                "\n");
  const codec::method found = d.found();
  if (const codec::methodnames* n = codec::namesof(found))
    platform::say(std::string(begin.mime && found == codec::method::base64 ? "MIME " : "") +
                  std::string(n->foundword) + " Detected.  (Use: -d" + n->letter + " to decode)\n");
  if (f.code != exitcode::done) {
    if (!f.why.empty())
      platform::complain(inshown + ":" + std::to_string(d.line()) + ": " + f.why + "\n");
    platform::complain(f.verdict);
    endrun(f.code);
  }
  // Standard input is never read again, even from a file: its start may not be the data's,
  // and the key would come from the data.
  if (s.instdin() || !in.canrewind()) {
    platform::say(streamafteranalysis);
    endrun(exitcode::usage);
  }
  const int key = platform::askkey("Do you want to decode now? (Y to proceed, N to quit):");
  platform::say("\n");
  if (key != 'y' && key != 'Y') endrun(exitcode::usage);
  // The decode reads the same open input again, never the name a second time.
  if (!in.rewind()) {
    platform::report(inshown, errno);
    endrun(exitcode::input);
  }
  // The decode after a yes takes the method found; with c every later file of the input
  // has its own, found as -dc finds it.
  return s.decodeeveryfile ? s.method : found;
}

}  // namespace vorn::driver
