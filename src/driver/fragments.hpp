// Messages sent in fragments (message/partial): the sink that gathers each fragment's text by
// its message's id, and reads the message they join into through the run's own sinks once all
// of them have come.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/partassembly.hpp"
#include "driver/runs.hpp"
#include "driver/scanrun.hpp"
#include "platform/spool.hpp"

namespace vorn::driver {

// "fragment 2 of 3 of message ID never came": the fragments of message `id` that did not come
// (the first few of them), of `total` (0: the last fragment, which tells it, never came),
// given those that did.
std::string fragmentsmissing(const std::string& id, std::uint64_t total,
                             const std::set<std::uint64_t>& got);

// Stands in front of a run's sink. The text of each fragment goes to the run's spool (an
// unnamed temporary file), after the fragments before it, so memory stays bounded however
// many messages wait; the scan's other events pass on to `next`. Once every fragment of a
// message has come, the message is joined as RFC 2046 says (the first fragment's header
// fields but those about its content, then the fragments' texts in order) and read by a scan
// of its own, whose events go to `next` as the input's do, its lines told as the input lines
// they came from. A fragment that comes again with other text, or that its message's count
// cannot hold, fails its message (7); so does the input's end for a message still waiting,
// through files.failed(). A joined message may hold fragments of another, joined in turn a
// few levels deep.
class fragmentassembly : public scansink {
 public:
  fragmentassembly(reader& r, codec::scan& sc, const codec::scanoptions& o, scansink& next,
                   partfiles& files, runoutcome& outcome);
  ~fragmentassembly() override;

  codec::outbuffer room() override;
  void wrote(size_t n) override;
  bool take(codec::scan::event e) override;

 private:
  struct message;
  struct current;
  void started();
  bool ended();
  bool join(message& m);
  bool spoolfailed(const message& m);
  void writefailed();
  void fail(message& m, const std::string& why);
  void finish();

  reader& r_;
  codec::scan& sc_;
  const codec::scanoptions options_;
  scansink& next_;
  partfiles& files_;
  runoutcome& outcome_;
  std::optional<platform::spool> spool_;  // every fragment's text, one after the other
  std::uint64_t spoolend_ = 0;
  std::vector<char> scratch_;
  std::map<std::string, std::unique_ptr<message>> byid_;
  std::vector<message*> order_;  // in the order their first fragment came
  std::unique_ptr<current> at_;  // the fragment whose text is being read
  unsigned joining_ = 0;         // joined messages being read, one inside the other
  bool failed_ = false;          // a message failed
};

}  // namespace vorn::driver
