// The decode, list and analyze runs: each a sink of the scan's events, and the outputs its
// entries go to.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.hpp"
#include "codec/lines.hpp"
#include "codec/methods.hpp"
#include "codec/quoting.hpp"
#include "driver/failures.hpp"
#include "driver/fragments.hpp"
#include "driver/output.hpp"
#include "driver/partassembly.hpp"
#include "driver/placement.hpp"
#include "driver/runs.hpp"
#include "driver/scanrun.hpp"
#include "driver/threaded.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view streamafteranalysis =
    "A stream cannot be decoded after it has been analysed; -d finds the method itself.\n";

// The name a new file of this placement is created under; the run ends (exit code 2) when
// the begin line's name cannot be one. Tells the user of a name the file did not carry.
std::string creatablename(const codec::beginline& begin, const placement& p) {
  if (p.why == placement::refusal::toolong) {
    platform::report(shownname(begin.name.substr(0, 64)) + "...", ENAMETOOLONG);
    endrun(exitcode::output);
  }
  if (p.why == placement::refusal::unusable) {
    tell(shownname(begin.name) + ": not a usable file name\n");
    endrun(exitcode::output);
  }
  // A begin line that names no file still carries one: it gets a name of its own, never one
  // that is taken.
  if (p.unnamed) {
    const std::string& own = p.taken.empty() ? p.name : p.taken;
    tell(std::string(begin.mime ? "the MIME part" : "the begin line") +
         " names no file; it is decoded into " + own + ".\n");
  }
  // A name an earlier file of this run made is not made again: NAME.1, NAME.2, ... instead.
  if (!p.taken.empty())
    tell(shownname(p.taken) +
         ": an earlier file of this input has that name; this one is written as " +
         shownname(p.name) + "\n");
  return p.name;
}

// The most bytes `text` characters of a body of this form decode into: 3 of every 4 in
// base64, 45 of every 62 (a full line and its newline) in UU and XX, at most one a character in
// yEnc; 0 when text is not known.
std::uint64_t mostbytes(codec::form which, std::uint64_t text) {
  if (text == 0) return 0;
  if (which == codec::form::yenc) return text;
  return which == codec::form::base64 ? text / 4 * 3 + 3 : text / 62 * 45 + 45;
}

// Where the files of one input go: with an outfile (or "-") all of them into that one output,
// opened at the first; otherwise each into a new file of its begin-line name, and never into
// one that an earlier file of this run made.
class destination {
 public:
  destination(const runplan& s, reader& r) : s_(s), r_(r) {}

  // The output for the file of this begin line; `size`, when known, is the file's size, and
  // `placed` may hold its data already (see target::adopt).
  output& openfor(const codec::beginline& begin, std::uint64_t size = 0,
                  platform::spool* placed = nullptr) {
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
      // The name is taken as the run knows it; the file is made in the run's folder.
      name_ = t.name;
      if (p.how == placement::kind::newfile) t.name = infolder(o.folder, t.name);
      t.protect = o.fileprotect;
      t.setmode = true;
      t.mode = p.mode;
      if (o.namesareinputs) t.inputs = s_.inputs;
      t.expected = size != 0 ? size : mostbytes(begin.which, r_.unread());
      if (p.how == placement::kind::newfile) t.adopt = placed;
    }
    if (p.how == placement::kind::standardoutput) name_.clear();
    own_.emplace();
    own_->open(t, r_.current());
    if (o.outfilenamegiven) shared_ = &*own_;
    return *own_;
  }
  // The file is done: its own output takes its name, a shared one stays open for the next.
  void filedone(runoutcome& outcome) {
    if (shared_) return;
    try {
      own_->close();
    } catch (const runexit& e) {
      own_.reset();
      outcome.fail(e.code);
      return;
    }
    own_.reset();
    made_.insert(name_);
    if (s_.made != nullptr) s_.made->push_back(name_);
  }
  // The file failed: its output goes as a failed one goes (see output).
  // A shared output stays open: the files before and after this one go on into it.
  void abandon() {
    if (!shared_) own_.reset();
  }
  void rundone() {
    if (shared_) shared_->close();
  }

  // A file in parts written as its parts come, beside the files the run makes meanwhile:
  // only a new file of its own name (the outfile and standard output take files whole, in
  // turn). nullptr when it is not one. `size`: the file's size, or the most it can be.
  output* openstream(const codec::beginline& begin, std::uint64_t size) {
    const options& o = s_.given;
    const placement p = place(o, begin, made_);
    if (p.how != placement::kind::newfile) return nullptr;
    target t;
    t.how = target::kind::newfile;
    t.name = creatablename(begin, p);
    t.shown = shownname(t.name);
    streamname_ = t.name;
    t.name = infolder(o.folder, t.name);
    t.protect = o.fileprotect;
    t.setmode = true;
    t.mode = p.mode;
    t.keeppartial = false;  // a file in parts that fails leaves nothing
    t.expected = size;
    if (o.namesareinputs) t.inputs = s_.inputs;
    stream_.emplace();
    stream_->open(t, r_.current());
    // Taken from now on, so no file made meanwhile gets it.
    made_.insert(streamname_);
    return &*stream_;
  }
  void streamdone(runoutcome& outcome) {
    try {
      stream_->close();
    } catch (const runexit& e) {
      stream_.reset();
      made_.erase(streamname_);
      outcome.fail(e.code);
      return;
    }
    stream_.reset();
    if (s_.made != nullptr) s_.made->push_back(streamname_);
  }
  void streamdrop() {
    stream_.reset();
    made_.erase(streamname_);
  }

  // Makes `s` in the folder where the file a begin line of this name would go is made, when
  // it would be a new file: the file's parts can wait there, each at its place, and it becomes
  // the file once whole (see target::adopt). False when not so.
  bool placein(const std::string& name, std::uint64_t size, platform::spool& s) const {
    codec::beginline begin;
    begin.name = name;
    const placement p = place(s_.given, begin, made_);
    if (p.how != placement::kind::newfile || p.why != placement::refusal::none ||
        !s.createin(folderof(infolder(s_.given.folder, "x"))))
      return false;
    // Its room is found once, as a whole file's is; not fatal either.
    (void)platform::reservespace(s.fd(), 0, size);
    return true;
  }

 private:
  const runplan& s_;
  reader& r_;
  std::optional<output> own_;
  output* shared_ = nullptr;
  std::string name_;
  std::set<std::string> made_;
  std::optional<output> stream_;
  std::string streamname_;
};

// How the scan's entry ended, for the failure table.
entryend endof(const codec::scan& sc) {
  return {sc.code(), sc.begin().which, sc.begin().mime, sc.badcharacter()};
}

// The decode's sink: each entry into the output its begin line chooses, opened as soon as the
// body begins, and each whole file in parts from its spool. With keepgoing, an output that
// cannot be made or written fails this file alone: the rest of its body is read and dropped.
class decodesink : public scansink, public partfiles {
 public:
  decodesink(const runplan& s, reader& r, const codec::scan& sc, destination& to,
             runoutcome& outcome, barebase64* bare, threadeddecode* cores)
      : s_(s), r_(r), sc_(sc), to_(to), outcome_(outcome), bare_(bare), cores_(cores) {}

  codec::outbuffer room() override {
    codec::outbuffer bytes;
    if (out_ != nullptr) {
      bytes.size = out_->file().space(codec::decoder::minroom, bytes.data);
    } else if (discard_) {
      dropped_.resize(64 * 1024);
      bytes = {dropped_.data(), dropped_.size(), 0};
    }
    return bytes;
  }

  void wrote(size_t n) override {
    if (out_ == nullptr) return;
    out_->file().commit(n);
    (void)survives([&] { out_->check(); },
                   [&] {
                     dropentry();
                     if (cores_ != nullptr) cores_->ended();
                   });
  }

  bool take(codec::scan::event e) override {
    using event = codec::scan::event;
    if (e == event::begun) begun();
    if (e == event::gap) tell(r_.gap(sc_.lastgap()));
    if (e == event::ended) return ended();
    return true;
  }

  void whole(const codec::partline& id, const codec::beginline& begin, partbytes& data,
             std::uint64_t firstline) override {
    const auto copy = [&] {
      output& out = to_.openfor(begin, id.total, data.placed());
      // A file that took the placed parts holds every byte already.
      if (out.adopted()) out.file().wrotebeside(id.total, 0);
      if (!s_.quiet)
        platform::say(announcement(id.m, "DECODING", r_.locate(firstline).first, out.shown()));
      for (std::uint64_t at = 0; at < id.total && !out.adopted();) {
        char* dst = nullptr;
        const size_t room = out.file().space(64 * 1024, dst);
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(room, id.total - at));
        const size_t got = data.readat(dst, want, at);
        if (got == 0) {
          platform::report("the spool of " + shownname(id.name),
                           data.error() != 0 ? data.error() : EIO);
          endrun(exitcode::output);
        }
        out.file().commit(got);
        out.check();
        at += got;
      }
    };
    if (survives(copy, [&] { to_.abandon(); })) to_.filedone(outcome_);
  }

  bool openstream(const codec::partline& id, const codec::beginline& begin,
                  std::uint64_t firstline) override {
    // When it cannot be made, the file is still read, and fails where it would have been made.
    if (!survives([&] { stream_ = to_.openstream(begin, roomfor(id, begin.which)); },
                  [&] { to_.streamdrop(); }) ||
        stream_ == nullptr)
      return false;
    if (!s_.quiet)
      platform::say(announcement(id.m, "DECODING", r_.locate(firstline).first, stream_->shown()));
    return true;
  }
  codec::outbuffer streamroom() override {
    codec::outbuffer bytes;
    bytes.size = stream_->file().space(codec::decoder::minroom, bytes.data);
    return bytes;
  }
  bool placein(const codec::partline& p, platform::spool& s) override {
    return to_.placein(p.name, roomfor(p, codec::formof(p.m)), s);
  }
  size_t streamreadat(char* data, size_t n, std::uint64_t offset) override {
    // What the buffer holds goes to the file first; a write that fails ends the stream.
    stream_->file().flush();
    if (!streamed(0)) return 0;
    int err = 0;
    const size_t got = platform::readat(stream_->file().fd(), data, n, offset, err);
    if (got > 0) return got;
    platform::report(stream_->shown(), err != 0 ? err : EIO);
    streamdrop();
    outcome_.fail(exitcode::output);
    return 0;
  }
  bool streamed(size_t n) override {
    stream_->file().commit(n);
    return survives([&] { stream_->check(); }, [&] { streamdrop(); });
  }
  void streamclose() override {
    to_.streamdone(outcome_);
    stream_ = nullptr;
  }
  void streamdrop() override {
    to_.streamdrop();
    stream_ = nullptr;
  }

  // The room to reserve for a file in parts before its parts came: its size, as far as what is
  // left of the input can hold it (a part line's total is not yet borne out).
  std::uint64_t roomfor(const codec::partline& p, codec::form which) const {
    const std::uint64_t most = mostbytes(which, r_.unread());
    return p.posting ? most : std::min(p.total, most);
  }

  void failed(const codec::partline*, const codec::beginline*, std::uint64_t,
              const std::string& why, exitcode code) override {
    tell(why + "\n");
    platform::complain(partsverdict(code));
  }

 private:
  // Runs `act`. A failure that ends only this file (the run goes on past failed files) is
  // undone by `drop` and counted, and false comes back; any other ends the run.
  template <class Act, class Drop>
  bool survives(Act&& act, Drop&& drop) {
    try {
      act();
      return true;
    } catch (const runexit& e) {
      if (!outcome_.keepgoing()) throw;
      drop();
      outcome_.fail(e.code);
      return false;
    }
  }
  // The entry's output is gone: the rest of its body is read and dropped.
  void dropentry() {
    to_.abandon();
    out_ = nullptr, discard_ = true;
  }

  void begun() {
    discard_ = false;
    if (!survives([&] { out_ = &to_.openfor(sc_.begin()); }, [&] { dropentry(); })) return;
    if (!s_.quiet)
      platform::say(
          announcement(sc_.found(), "DECODING", r_.locate(sc_.beginlineno()).first, out_->shown()));
    // A large body's full lines may be decoded on several cores.
    if (cores_ != nullptr && !sc_.inpart()) cores_->begun(sc_.found(), out_->file());
  }

  // How the entry ended decides what becomes of its output; without every file the run wants
  // no more after it.
  bool ended() {
    const codec::status st = sc_.code();
    const bool written = out_ != nullptr;
    if (cores_ != nullptr) cores_->ended();
    out_ = nullptr, discard_ = false;
    // The input's files may all have been in parts, or all before: no begin line is then no
    // failure.
    if (st == codec::status::nobegin && (seen_ || sc_.partlineno() > 0)) return true;
    // No entry at all, but nothing else either: base64 as `base64` writes it.
    if (st == codec::status::nobegin && bare_ != nullptr && bare_->whole()) {
      seen_ = true;
      decodebare();
      return false;
    }
    seen_ = true;
    const failure f = failurefor(runkind::decode, endof(sc_));
    if (f.code == exitcode::done) {
      if (written) toldtolerances();
      if (written) to_.filedone(outcome_);
      return s_.decodeeveryfile;
    }
    std::string why = f.why;
    if (st == codec::status::nobegin) passedover();
    if (const std::string hint = methodhint(st); !hint.empty()) {
      if (st == codec::status::nobegin) {
        tell(hint);
      } else if (st == codec::status::baddata && sc_.badcharacter() >= 0) {
        why = outside(sc_.badcharacter(), methodname(s_.method)) + hint;
      } else {
        // The line the body broke at, read again: its first character the method lacks.
        const int c = firstoutside(sc_.line(), s_.method);
        why = (c >= 0 ? outside(c, methodname(s_.method)) : why) + hint;
      }
    }
    tell(r_.where(sc_.line(), sc_.decodedplace()) + ": " + why + "\n");
    platform::complain(f.verdict);
    // A whole body takes its name; any other is not known to be whole.
    if (st == codec::status::noendline && written) {
      to_.filedone(outcome_);
    } else {
      to_.abandon();
    }
    outcome_.fail(f.code);
    return st != codec::status::nobegin && s_.decodeeveryfile;
  }

  // Before "no begin line": the begin lines the search passed over, and why (at most a few), or
  // that the input had none at all; where the input can be read again.
  void passedover() {
    platform::infile& in = r_.current();
    if (s_.instdin() || s_.inputs.size() > 1 || !in.canrewind() || !in.rewind()) return;
    std::string pending, previous;
    std::uint64_t lineno = 0, candidate = 0;
    codec::form which = codec::form::uu;
    size_t told = 0;
    std::vector<char> block(256 * 1024);
    const auto line = [&](std::string_view l) {
      ++lineno;
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (candidate != 0) {
        if (told < 3)
          tell(where(candidate) + ": a begin line, but line " + std::to_string(lineno) +
               " is not a body line (" + notbody(l, which) + ")\n");
        ++told, candidate = 0;
      }
      codec::beginline b;
      std::string_view text = l;
      while (const size_t mark = codec::quotemark(text)) text.remove_prefix(mark);
      if (codec::parsebeginline(text, b, codec::form::either)) candidate = lineno, which = b.which;
    };
    for (;;) {
      const size_t got = in.read(block.data(), block.size());
      std::string_view chunk(block.data(), got);
      for (size_t at = 0; at < chunk.size();) {
        const size_t nl = chunk.find('\n', at);
        if (nl == std::string_view::npos) {
          if (pending.size() < 4096) pending.append(chunk.substr(at, 4096 - pending.size()));
          break;
        }
        pending.append(chunk.substr(at, std::min<size_t>(nl - at, 4096)));
        line(pending);
        pending.clear();
        at = nl + 1;
      }
      if (got < block.size()) break;
    }
    if (!pending.empty()) line(pending);
    if (candidate != 0 && told < 3) {
      tell(where(candidate) + ": a begin line, but the input ends after it\n");
      ++told;
    }
    if (told > 3)
      tell(shownname(s_.inname) + ": and " + std::to_string(told - 3) + " more such begin lines\n");
    if (told == 0)
      tell(shownname(s_.inname) + ": " + std::to_string(lineno) +
           (lineno == 1 ? " line read, not a begin line among them\n"
                        : " lines read, not a begin line among them\n"));
  }
  std::string where(std::uint64_t line) const {
    return shownname(s_.inname) + ":" + std::to_string(line);
  }
  // Why a line cannot be the first of a body of that form.
  static std::string notbody(std::string_view l, codec::form which) {
    if (l.empty()) return "it is empty";
    if (which == codec::form::base64) {
      for (char c : l)
        if (!codec::inbase64line(c)) return outside(static_cast<unsigned char>(c), "base64");
      return "it does not start a base64 body";
    }
    if (codec::inalphabet(l[0], codec::method::normaluu) ||
        codec::inalphabet(l[0], codec::method::xx))
      return "its length does not fit its count character";
    return outside(static_cast<unsigned char>(l[0]), "UU or XX");
  }

  // The first character of input line n that the alphabet of m lacks; -1 when none does or
  // the line cannot be read again.
  int firstoutside(std::uint64_t n, codec::method m) {
    platform::infile& in = r_.current();
    if (!in.rewind()) return -1;
    std::vector<char> block(64 * 1024);
    std::uint64_t lineno = 1;
    for (;;) {
      const size_t got = in.read(block.data(), block.size());
      for (size_t i = 0; i < got; ++i) {
        const char c = block[i];
        if (c == '\n') {
          if (++lineno > n) return -1;
          continue;
        }
        if (lineno != n || c == '\r') continue;
        const bool fits =
            m == codec::method::base64 ? codec::inbase64line(c) : codec::inalphabet(c, m);
        if (!fits) return static_cast<unsigned char>(c);
      }
      if (got < block.size()) return -1;
    }
  }
  // "character '*' (0x2A) is not of the base64 alphabet".
  static std::string outside(int c, std::string_view alphabet) {
    return namedcharacter(c) + " is not of the " + std::string(alphabet) + " alphabet";
  }

  // "the body reads as normal UU: use -du, or -d to let vorn find the method": when a method
  // was given and the entry failed under it, what vorn finds for the same input without one.
  // Only where the input can be read again and the run ends here; empty otherwise.
  std::string methodhint(codec::status st) {
    if (s_.method == codec::method::none || outcome_.keepgoing() || s_.inputs.size() > 1) return {};
    if (st != codec::status::baddata && st != codec::status::truncated &&
        st != codec::status::nobegin)
      return {};
    platform::infile& in = r_.current();
    if (s_.instdin() || !in.canrewind() || !in.rewind()) return {};
    // The same input, every method: the entry whose begin line stands where this one's does.
    reader again(in, {s_.inname}, false);
    codec::scan sc;
    struct finder : scansink {
      std::uint64_t at;
      codec::method found = codec::method::none;
      codec::form which = codec::form::uu;
      std::uint64_t line = 0;
      std::vector<char> sink = std::vector<char>(64 * 1024);
      const codec::scan* sc = nullptr;
      codec::outbuffer room() override { return {sink.data(), sink.size(), 0}; }
      void wrote(size_t) override {}
      bool take(codec::scan::event e) override {
        if (e != codec::scan::event::begun) return true;
        if (at != 0 && sc->beginlineno() != at) return true;
        found = sc->found(), which = sc->begin().which, line = sc->beginlineno();
        return false;
      }
    } look;
    look.at = st == codec::status::nobegin ? 0 : sc_.beginlineno();
    look.sc = &sc;
    runscan(again, sc, look);
    if (look.found == codec::method::none || look.found == s_.method ||
        (look.found == codec::method::normaluu && s_.method == codec::method::quoteuu))
      return {};
    const codec::methodnames* n = codec::namesof(look.found);
    const std::string use =
        std::string("use -d") + n->letter + ", or -d to let vorn find the method";
    if (st == codec::status::nobegin)
      return r_.where(look.line) + ": a begin line of the " +
             (look.which == codec::form::base64 ? "base64" : "UU") +
             " form, which the method given does not read; " + use + "\n";
    return "; the body reads as " + std::string(methodname(look.found)) + ": " + use;
  }

  static std::string_view methodname(codec::method m) {
    const codec::methodnames* n = codec::namesof(m);
    return n != nullptr ? n->name : "?";
  }

  // What the body was read past, once for the file, so a person can see it.
  void toldtolerances() {
    static constexpr std::pair<unsigned, std::string_view> said[] = {
        {codec::strippedlines, "read short lines as stripped of trailing blanks"},
        {codec::trailingletters, "read past one trailing character on every line"},
        {codec::requotedlines, "read lines behind other quote marks"},
        {codec::dotstuffedline, "read a line doubled at its first dot as without it"},
        {codec::joinedline, "read a full line cut in two as one"},
        {codec::headerblockended, "read a header block that ends without its empty line"},
        {codec::unclosedpart,
         "read a part that ends before its boundary line as whole: its base64 ends padded"},
    };
    const unsigned used = sc_.tolerances();
    if (used == 0) return;
    std::string what;
    for (const auto& [bit, text] : said) {
      if ((used & bit) == 0) continue;
      if (!what.empty()) what += "; ";
      what += text;
    }
    tell(r_.locate(sc_.beginlineno()).first + ": " + what + "\n");
  }

  // The whole input is one bare base64 body: decoded into the outfile, or under the input's
  // name without its .b64 (none: refused, as gunzip refuses a name without .gz).
  void decodebare() {
    const std::string inshown = shownname(s_.inname);
    codec::beginline begin;
    begin.which = codec::form::base64;
    begin.mime = true;  // named by no line of its own: the mode of any new file
    begin.name = barename(s_.inname);
    if (!s_.given.outfilenamegiven && begin.name.empty()) {
      tell(inshown +
           ": a bare base64 body, but its name has no .b64 or .base64 to take off; name an "
           "outfile\n");
      outcome_.fail(exitcode::nobegin);
      return;
    }
    output& out = to_.openfor(begin);
    tell(inshown + ": a bare base64 body; decoded into " + out.shown() + "\n");
    platform::infile& in = r_.current();
    platform::spool* copy = bare_->copy();
    if (copy == nullptr && !in.rewind()) {
      platform::report(inshown, errno);
      endrun(exitcode::input);
    }
    codec::decoder d(codec::method::base64);
    d.bodyonly(codec::form::base64);
    std::vector<char> block(256 * 1024);
    std::uint64_t at = 0;
    codec::status st = codec::status::more;
    for (bool ended = false; st == codec::status::more;) {
      size_t got = 0;
      if (!ended) {
        got = copy != nullptr ? copy->readat(block.data(), block.size(), at)
                              : in.read(block.data(), block.size());
        at += got;
        ended = got == 0;
        if (copy == nullptr && in.failed()) {
          platform::report(inshown, in.error());
          endrun(exitcode::input);
        }
      }
      codec::inbuffer text{block.data(), got, 0};
      do {
        codec::outbuffer bytes;
        bytes.size = out.file().space(codec::decoder::minroom, bytes.data);
        st = ended ? d.finish(bytes) : d.decode(text, bytes);
        out.file().commit(bytes.pos);
        out.check();
      } while (st == codec::status::more && (ended || text.pos < text.size));
    }
    // Its lines were all looked at before: a body without "====" is whole here.
    if (st != codec::status::truncated && st != codec::status::done) {
      const failure f =
          failurefor(runkind::decode, {st, codec::form::base64, false, d.badcharacter()});
      tell(inshown + ":" + std::to_string(d.line()) + ": " + f.why + "\n");
      platform::complain(f.verdict);
      to_.abandon();
      outcome_.fail(f.code);
      return;
    }
    to_.filedone(outcome_);
  }

  const runplan& s_;
  reader& r_;
  const codec::scan& sc_;
  destination& to_;
  runoutcome& outcome_;
  barebase64* bare_;
  threadeddecode* cores_;
  output* out_ = nullptr;
  output* stream_ = nullptr;  // the file in parts written as its parts come
  bool discard_ = false;
  bool seen_ = false;  // an entry ended before
  std::vector<char> dropped_;
};

}  // namespace

void decoderun(const runplan& s, platform::infile& in, runoutcome& outcome) {
  reader r(in, s.inputs, true);
  codec::scanoptions o;
  o.m = s.method;
  o.tailentries = s.decodeeveryfile;
  o.fragments = true;
  codec::scan sc(o);
  destination to(s, r);
  // One input that holds no entry may be a bare base64 body; a stream is copied while it may.
  std::optional<barebase64> bare;
  if (s.inputs.size() <= 1 && s.method != codec::method::normaluu &&
      s.method != codec::method::quoteuu && s.method != codec::method::xx) {
    bare.emplace(!in.canrewind());
    r.watcher = &*bare;
  }
  // A large input on several cores: its bodies' full lines.
  std::optional<threadeddecode> cores;
  const unsigned threads = s.inputs.size() <= 1 ? threadsfor(s.given, in, s.instdin()) : 1;
  if (threads > 1) {
    cores.emplace(sc, shownname(s.inname), threads);
    r.aside = &*cores;
  }
  decodesink files(s, r, sc, to, outcome, bare ? &*bare : nullptr, cores ? &*cores : nullptr);
  partassembly parts(s.decodeeveryfile, r, sc, files, outcome);
  routed events(sc, files, parts);
  fragmentassembly fragments(r, sc, o, events, files, outcome);
  runscan(r, sc, fragments);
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
class listing : public listedfiles {
 public:
  explicit listing(output& out) : out_(out) {}
  void add(listedfile f) override {
    listrow row;
    row.mode = "0000";
    for (int i = 0; i < 4; ++i)
      row.mode[3 - static_cast<size_t>(i)] = static_cast<char>('0' + ((f.mode >> (3 * i)) & 7u));
    row.size = std::to_string(f.size);
    row.method = std::move(f.method);
    row.state = std::move(f.state);
    row.name = shownname(f.name);
    add(std::move(row));
  }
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

// The listing's sink: each file of the input made into its row, the entries the scan finds
// and the files in parts once whole (or failed).
class lister : public scansink, public partfiles {
 public:
  lister(const runplan& s, reader& r, const codec::scan& sc, listedfiles& rows, runoutcome& outcome,
         threadeddecode* cores)
      : s_(s), r_(r), sc_(sc), rows_(rows), outcome_(outcome), cores_(cores), sink_(256 * 1024) {}

  // The bytes are decoded, to test them, and dropped: a block that stays in the cache. Kept
  // when the rows want them.
  codec::outbuffer room() override {
    if (!rows_.keepbytes()) return {sink_.data(), sink_.size(), 0};
    return rows_.byteroom(codec::decoder::minroom);
  }
  void wrote(size_t n) override {
    bytes_ += n;
    if (rows_.keepbytes()) rows_.kept(n);
  }

  bool take(codec::scan::event e) override {
    using event = codec::scan::event;
    if (e == event::begun) {
      bytes_ = 0;
      // A large body's full lines may be tested on several cores, their bytes counted.
      if (cores_ != nullptr && !sc_.inpart()) cores_->begun(sc_.found(), bytes_);
    }
    if (e == event::gap) tell(r_.gap(sc_.lastgap()));
    if (e == event::ended && cores_ != nullptr) cores_->ended();
    if (e != event::ended || sc_.code() == codec::status::nobegin) return true;
    const codec::beginline& begin = sc_.begin();
    const failure f = failurefor(runkind::list, endof(sc_));
    const std::string method =
        begin.mime ? "MIME " + methodword(codec::method::base64) : methodword(sc_.found());
    listedfile row;
    row.m = sc_.found();
    row.line = sc_.line();
    row.why = f.why;
    add(std::move(row), begin, method, bytes_, f.code,
        f.code == exitcode::done ? "whole"
                                 : f.why + " (" + r_.where(sc_.line(), sc_.decodedplace()) + ")",
        sc_.code() == codec::status::noendline);
    bytes_ = 0;
    return true;
  }

  // A whole file in parts is written nowhere, only counted.
  void whole(const codec::partline& id, const codec::beginline& begin, partbytes& data,
             std::uint64_t firstline) override {
    listedfile row;
    row.m = id.m;
    row.line = firstline;
    row.parts = id.count;
    if (rows_.keepbytes()) {
      for (std::uint64_t at = 0; at < id.total;) {
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(id.total - at, 1 << 20));
        const size_t got = data.readat(rows_.byteroom(want).data, want, at);
        rows_.kept(got);
        if (got == 0) {
          platform::report("the spool of " + shownname(id.name),
                           data.error() != 0 ? data.error() : EIO);
          endrun(exitcode::output);
        }
        at += got;
      }
    }
    add(std::move(row), begin, inparts(id), id.total, exitcode::done, "whole", false);
  }
  void failed(const codec::partline* p, const codec::beginline* begin, std::uint64_t decoded,
              const std::string& why, exitcode code) override {
    // A part line too damaged to tell its file: there is no file to list.
    if (p == nullptr) {
      tell(why + "\n");
      return;
    }
    // Its mode is known once its first part came.
    codec::beginline b;
    if (begin != nullptr) b = *begin;
    b.name = p->name;
    listedfile row;
    row.m = p->m;
    row.parts = p->count;
    row.why = why;
    add(std::move(row), b, inparts(*p), decoded, code, why, false);
  }

  // "UU in parts"; a yEnc post or a numbered posting, whose parts are numbered as posts,
  // "yEnc in 5 parts", "UU in 3 parts".
  static std::string inparts(const codec::partline& id) {
    // A post numbered as the first of several that held a whole file: a file as any.
    if (id.posting && id.count == 1) return methodword(id.m);
    if (id.m == codec::method::yenc || id.posting)
      return methodword(id.m) + " in " + std::to_string(id.count) + " parts";
    return methodword(id.m) + " in parts";
  }

  size_t files = 0, whole_ = 0;
  std::uint64_t totalbytes = 0;

 private:
  // The row of a file; the name is the one a decode of this input would create it under.
  void add(listedfile row, const codec::beginline& begin, std::string method, std::uint64_t size,
           exitcode code, std::string state, bool endlinemissing) {
    const placement p = place(s_.given, begin, made_);
    row.mode = p.mode;
    row.size = size;
    row.mime = begin.mime;
    row.method = std::move(method);
    row.state = std::move(state);
    // The name a decode of this input would create the file under, as the decode chooses it.
    bool named = true;
    if (p.how == placement::kind::standardoutput) {
      row.name = "(standard output)";
      row.standardoutput = true;
    } else if (p.how == placement::kind::refused) {
      row.name = begin.name.substr(0, 64) + (begin.truncated ? "..." : "");
      if (code == exitcode::done) {
        row.state = row.why = "not a usable file name";
        code = exitcode::output;
      }
      named = false;
      row.refused = true;
    } else {
      row.name = p.name;
    }
    // A decode gives the name to a whole file, and to one whose end line alone is missing.
    if (named && (code == exitcode::done || endlinemissing)) made_.insert(row.name);
    row.code = code;
    ++files;
    totalbytes += size;
    if (code == exitcode::done) {
      ++whole_;
    } else {
      outcome_.fail(code);
    }
    rows_.add(std::move(row));
  }

  const runplan& s_;
  reader& r_;
  const codec::scan& sc_;
  listedfiles& rows_;
  runoutcome& outcome_;
  threadeddecode* cores_;
  std::vector<char> sink_;
  std::uint64_t bytes_ = 0;
  std::set<std::string> made_;  // names an earlier whole file of the input takes
};

// The analysis' sink: the first entry is all it reads.
class firstentry : public scansink {
 public:
  codec::outbuffer room() override { return {}; }
  void wrote(size_t) override {}
  bool take(codec::scan::event e) override { return e != codec::scan::event::ended; }
};

}  // namespace

namespace {

// The listing's files to its rows; the totals for the line after them.
struct listtotals {
  std::uint64_t bytes = 0;
  size_t files = 0, whole = 0;
};
listtotals listfiles(const runplan& s, platform::infile& in, runoutcome& outcome,
                     listedfiles& rows) {
  reader r(in, s.inputs, false);
  codec::scanoptions o;
  o.m = s.method;
  o.fragments = true;
  codec::scan sc(o);
  // A large input on several cores, unless the rows keep the bytes.
  std::optional<threadeddecode> cores;
  const unsigned threads =
      s.inputs.size() <= 1 && !rows.keepbytes() ? threadsfor(s.given, in, s.instdin()) : 1;
  if (threads > 1) {
    cores.emplace(sc, shownname(s.inname), threads);
    r.aside = &*cores;
  }
  lister files(s, r, sc, rows, outcome, cores ? &*cores : nullptr);
  // Every file: the listing is the report.
  partassembly parts(true, r, sc, files, outcome);
  routed events(sc, files, parts);
  fragmentassembly fragments(r, sc, o, events, files, outcome);
  runscan(r, sc, fragments);
  if (files.files == 0) {
    platform::complain(nobeginmarker);
    outcome.fail(exitcode::nobegin);
  }
  if (r.failedinput) outcome.fail(exitcode::input);
  return {files.totalbytes, files.files, files.whole_};
}

}  // namespace

void listrun(const runplan& s, platform::infile& in, runoutcome& outcome) {
  output out;
  target t;
  t.how = target::kind::standardoutput;
  out.open(t, in);
  listing rows(out);
  const listtotals n = listfiles(s, in, outcome, rows);
  rows.total(n.bytes, n.files, n.whole);
  out.close();
}

void listrun(const runplan& s, platform::infile& in, runoutcome& outcome, listedfiles& to) {
  listfiles(s, in, outcome, to);
}

codec::method analyzerun(const options& s, platform::infile& in) {
  const std::string inshown = shownname(s.inname);
  codec::scanoptions o;
  o.analyzeonly = true;
  o.parts = false;  // the analysis does not join parts: their lines are text
  codec::scan d(o);
  {
    reader r(in, {s.inname}, false);
    firstentry first;
    runscan(r, d, first);
  }
  const codec::status st = d.code();
  const failure f = failurefor(runkind::analyze, endof(d));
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
    if (!f.why.empty()) tell(placename(inshown, d.line(), d.decodedplace()) + ": " + f.why + "\n");
    platform::complain(f.verdict);
    endrun(f.code);
  }
  // Standard input is never read again, even from a file: its start may not be the data's,
  // and the key would come from the data.
  if (s.instdin() || !in.canrewind()) {
    tell(streamafteranalysis);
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
