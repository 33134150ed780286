#include "driver/library.hpp"

#include <cerrno>
#include <optional>

#include "driver/cli.hpp"
#include "driver/failures.hpp"
#include "platform/console.hpp"

namespace vorn::driver {

namespace {

// The name messages give text in memory.
constexpr std::string_view memoryname = "(data)";

// One run: its messages captured on this thread, names found free forgotten from any run
// before, and its early end caught as the entry point catches it.
template <class body>
void guarded(libraryrun& r, body run) {
  platform::capturemessages(&r.messages);
  forgetfreenames();
  try {
    run();
  } catch (const runexit& e) {
    r.code = e.code;
  } catch (...) {
    platform::capturemessages(nullptr);
    throw;
  }
  platform::capturemessages(nullptr);
}

bool openinput(platform::infile& in, const std::string& path) {
  if (in.open(path)) return true;
  platform::report(shownname(path), errno);
  return false;
}

// Every file kept, in order.
class collected : public listedfiles {
 public:
  collected(std::vector<listedfile>& to, bool keep) : to_(to), keep_(keep) {}
  void add(listedfile f) override { to_.push_back(std::move(f)); }
  bool keepbytes() const override { return keep_; }

 private:
  std::vector<listedfile>& to_;
  bool keep_;
};

}  // namespace

libraryrun listinput(const libraryinput& in, codec::method m, bool keepbytes) {
  libraryrun r;
  guarded(r, [&] {
    options o;
    o.op = operation::list;
    o.method = m;
    o.decodeeveryfile = true;
    o.quiet = true;
    o.inname = in.inmemory ? std::string(memoryname) : in.path;
    std::optional<platform::infile> input;
    if (in.inmemory) {
      input.emplace(in.text);
    } else {
      input.emplace();
      if (!openinput(*input, in.path)) endrun(exitcode::input);
    }
    runoutcome outcome(true);
    collected rows(r.files, keepbytes);
    listrun(planfor(o, o.inname, {o.inname}, "", m), *input, outcome, rows);
    r.code = outcome.final();
  });
  return r;
}

libraryrun extractinput(const std::string& path, const std::string& folder, bool keep,
                        codec::method m) {
  libraryrun r;
  guarded(r, [&] {
    options o;
    o.op = operation::decode;
    o.method = m;
    o.decodeeveryfile = true;
    o.fileprotect = keep;
    o.quiet = true;
    o.inname = path;
    o.folder = folder;
    platform::infile input;
    if (!openinput(input, path)) endrun(exitcode::input);
    runoutcome outcome(true);
    runplan plan = planfor(o, path, {path}, "", m);
    plan.made = &r.made;
    decoderun(plan, input, outcome);
    r.code = outcome.final();
  });
  return r;
}

}  // namespace vorn::driver
