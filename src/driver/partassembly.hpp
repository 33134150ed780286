// Files in parts: the sink that gathers each part's body at the offset its part line gives,
// and hands a file on once every part of it has come.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/runs.hpp"
#include "driver/scanrun.hpp"
#include "platform/spool.hpp"

namespace vorn::driver {

// The bytes of a whole file in parts, read from where its parts wait.
class partbytes {
 public:
  virtual ~partbytes() = default;
  // Up to n bytes from `offset` of the file; 0 at its end, or when they cannot be read
  // (error() then tells why).
  virtual size_t readat(char* data, size_t n, std::uint64_t offset) = 0;
  virtual int error() const = 0;
  // The file that holds the bytes at their places, made where the file's output goes (see
  // partfiles::placein), which the output may take as it is; nullptr when they are spooled.
  virtual platform::spool* placed() { return nullptr; }
};

// Makes the spool that holds what waits to be assembled; when it cannot be made, reports it as
// `what`, fails the run for its output and leaves spool empty (false).
bool createspool(std::optional<platform::spool>& spool, const std::string& what,
                 runoutcome& outcome);

// Where the files in parts go: a decode writes them out, a listing lists them.
class partfiles {
 public:
  virtual ~partfiles() = default;
  // Every part came and the last one's end line was read: the file's `id.total` bytes are in
  // `data`, and `begin` is its first part's begin line, which stands on input line `firstline`.
  virtual void whole(const codec::partline& id, const codec::beginline& begin, partbytes& data,
                     std::uint64_t firstline) = 0;
  // The file of part p (nullptr: a part line too damaged to tell its file) cannot be made
  // whole: `why` is the line that tells why (its input and line first), code the run's exit
  // code for it; `begin` when its first part came, `decoded` the bytes of the parts that did.
  virtual void failed(const codec::partline* p, const codec::beginline* begin,
                      std::uint64_t decoded, const std::string& why, exitcode code) = 0;

  // A file whose parts come in order is written as they come, with no copy through the spool:
  // openstream makes its output when its first part's body begins (false: not so, the spool
  // takes the file); streamroom and streamed are where its bytes go; streamclose gives it its
  // name once whole, streamdrop ends it as a failed output ends. streamed is false when the
  // output failed (reported, and counted in the run's outcome).
  virtual bool openstream(const codec::partline&, const codec::beginline&, std::uint64_t) {
    return false;
  }
  virtual codec::outbuffer streamroom() { return {}; }
  // A file whose parts do not come in order may wait in a file of its own where its output
  // will be made, each part's bytes at their place, so that once whole it needs no copy:
  // placein makes `s` there for the file of part p (false: not so, the spool takes it).
  virtual bool placein(const codec::partline&, platform::spool&) { return false; }
  virtual bool streamed(size_t) { return true; }
  // Reads back up to n of the bytes written from `offset` (a part that comes again is checked
  // against them); 0 when they cannot be read: the output has then failed, as streamed tells.
  virtual size_t streamreadat(char*, size_t, std::uint64_t) { return 0; }
  virtual void streamclose() {}
  virtual void streamdrop() {}
};

// The scan's part events and the events of each part's body. Each body is decoded into the
// run's one spool (an unnamed temporary file in $TMPDIR), after the bodies before it, so no
// number of files waiting for parts holds more than one descriptor; only one file at a time is
// written as its parts come, and one other waits where it will be made, each part at its place
// (partfiles::placein; a numbered posting's pieces at the places their numbers give, while its
// middle pieces are of one size). A part that does not fit the others, breaks off, holds too much
// or comes again with other bytes (compared with those it brought before, read back) fails its
// file. Without
// everyfile only the first file of parts is gathered, and the run wants no more once it is
// whole or has failed.
class partassembly : public scansink {
 public:
  partassembly(bool everyfile, reader& r, codec::scan& sc, partfiles& to, runoutcome& outcome);
  ~partassembly() override;

  codec::outbuffer room() override;
  void wrote(size_t n) override;
  bool take(codec::scan::event e) override;
  // The input is over: every file whose parts did not all come fails.
  void finish();

 private:
  struct assembly;
  assembly* find(const codec::partline& p);
  bool started(const codec::partline& p);
  void bodyended();
  struct current;
  void damaged(const current& c, const std::string& why, exitcode code = exitcode::baddata);
  void fail(assembly* a, const std::string& why, exitcode code = exitcode::baddata);
  bool wantsmore() const;

  const bool everyfile_;
  reader& r_;
  codec::scan& sc_;
  partfiles& to_;
  runoutcome& outcome_;
  std::vector<char> scratch_;
  std::optional<platform::spool> spool_;  // every part's body, one after the other
  std::uint64_t spoolend_ = 0;
  assembly* streaming_ = nullptr;  // the file written as its parts come, if any
  char* roomat_ = nullptr;         // where the last room given starts
  void begun();
  void drain(assembly& a);
  bool spoolpiece(current& c, const char* data, size_t n);
  bool compare(current& c, const char* data, size_t k);
  bool readback(assembly& a, bool inspool, std::uint64_t at, char* data, size_t n);
  std::vector<char> check_;  // bytes read back: a duplicate's first, or those being copied
  void checkroom();          // made at the first need, as few runs have one
  // The one file whose parts wait at their places (partfiles::placein), if any.
  std::optional<platform::spool> placed_;
  assembly* placing_ = nullptr;
  platform::spool& spoolof(const assembly* a) { return a == placing_ ? *placed_ : *spool_; }
  void unplace();
  void letgo(assembly& a);
  bool unplaced(current* c);
  void placeposting(assembly& a, std::uint64_t size);
  bool placefirst(assembly& a);
  bool copy(platform::spool& src, std::uint64_t from, platform::spool& dst, std::uint64_t to,
            std::uint64_t n);
  static bool slotof(const assembly& a, std::uint64_t index, std::uint64_t& at);
  void unplacefailed(assembly& a);
  std::vector<std::unique_ptr<assembly>> files_;  // in the order their first part came
  // What tells the files of parts apart: name, count, size, form, and whether numbered posts.
  using fileid = std::tuple<std::string, std::uint64_t, std::uint64_t, codec::form, bool>;
  static fileid idof(const codec::partline& p);
  std::map<fileid, assembly*> byid_;

  // The part whose body is being read.
  std::unique_ptr<current> at_;
};

// A run's events: those of parts to the part assembly, every other to the run's own sink; at
// the input's end the assembly first tells the files whose parts never all came.
class routed : public scansink {
 public:
  routed(const codec::scan& sc, scansink& entries, partassembly& parts)
      : sc_(sc), entries_(entries), parts_(parts) {}
  codec::outbuffer room() override {
    inpart_ = sc_.inpart();
    return inpart_ ? parts_.room() : entries_.room();
  }
  void wrote(size_t n) override { inpart_ ? parts_.wrote(n) : entries_.wrote(n); }
  bool take(codec::scan::event e) override {
    using event = codec::scan::event;
    if (e == event::part || (e != event::end && sc_.inpart())) return parts_.take(e);
    if (e == event::end) parts_.finish();
    return entries_.take(e);
  }

 private:
  const codec::scan& sc_;
  scansink& entries_;
  partassembly& parts_;
  bool inpart_ = false;  // the room given is the assembly's
};

}  // namespace vorn::driver
