#include "driver/library.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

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

// Every file kept, in order, and with keep the bytes of each.
class collected : public listedfiles {
 public:
  collected(libraryrun& to, bool keep, const filetaker* take = nullptr)
      : to_(to), keep_(keep), take_(take) {
    to_.at.push_back(0);
  }
  void add(listedfile f) override {
    if (take_ != nullptr) {
      (*take_)(std::move(f), {to_.bytes.data(), to_.bytes.size()});
      to_.bytes.clear();
      return;
    }
    to_.files.push_back(std::move(f));
    to_.at.push_back(to_.bytes.size());
  }
  bool keepbytes() const override { return keep_; }
  codec::outbuffer byteroom(size_t least) override {
    size_t got = 0;
    char* at = to_.bytes.room(least, got);
    return {at, got, 0};
  }
  void kept(size_t n) override { to_.bytes.commit(n); }

 private:
  libraryrun& to_;
  bool keep_;
  const filetaker* take_;
};

}  // namespace

keptbytes& keptbytes::operator=(keptbytes&& o) noexcept {
  if (data_ != nullptr) ::munmap(data_, room_);
  data_ = o.data_, size_ = o.size_, room_ = o.room_;
  o.data_ = nullptr, o.size_ = o.room_ = 0;
  return *this;
}

keptbytes::~keptbytes() {
  if (data_ != nullptr) ::munmap(data_, room_);
}

char* keptbytes::room(size_t least, size_t& got) {
  if (room_ - size_ < least) {
    // Doubling, the pages remapped rather than copied; in huge pages where the system has
    // them, as touching hundreds of MB a page at a time costs more than decoding them.
    const size_t want = std::max({room_ * 2, size_ + least, size_t{32} << 20});
    void* more = data_ == nullptr ? ::mmap(nullptr, want, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(data_, room_, want, MREMAP_MAYMOVE);
    if (more == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(more, want, MADV_HUGEPAGE);
    data_ = static_cast<char*>(more), room_ = want;
  }
  got = room_ - size_;
  return data_ + size_;
}

namespace {

// The options of `vorn -tc` or `vorn -dc` on one input, quiet.
options everyfile(operation op, codec::method m, std::string inname) {
  options o;
  o.op = op;
  o.method = m;
  o.decodeeveryfile = true;
  o.quiet = true;
  o.inname = std::move(inname);
  return o;
}

libraryrun listwith(const libraryinput& in, codec::method m, bool keepbytes,
                    const filetaker* take) {
  libraryrun r;
  guarded(r, [&] {
    const options o =
        everyfile(operation::list, m, in.inmemory ? std::string(memoryname) : in.path);
    std::optional<platform::infile> input;
    if (in.inmemory) {
      input.emplace(in.text);
    } else {
      input.emplace();
      if (!openinput(*input, in.path)) endrun(exitcode::input);
    }
    runoutcome outcome(true);
    collected rows(r, keepbytes, take);
    listrun(planfor(o, o.inname, {o.inname}, "", m), *input, outcome, rows);
    r.code = outcome.final();
  });
  return r;
}

}  // namespace

libraryrun listinput(const libraryinput& in, codec::method m, bool keepbytes) {
  return listwith(in, m, keepbytes, nullptr);
}

libraryrun listinput(const libraryinput& in, codec::method m, const filetaker& take) {
  return listwith(in, m, true, &take);
}

libraryrun extractinput(const std::string& path, const std::string& folder, bool keep,
                        codec::method m) {
  libraryrun r;
  guarded(r, [&] {
    options o = everyfile(operation::decode, m, path);
    o.fileprotect = keep;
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
