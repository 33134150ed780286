#include "driver/placement.hpp"

#include "platform/files.hpp"

namespace vorn::driver {

namespace {

constexpr std::string_view unnamed = "unnamed";

// A MIME part and a yEnc header carry no mode: the file gets a new file's, and a name such as
// "-" is only a name.
bool nomode(const codec::beginline& begin) {
  return begin.mime || begin.which == codec::form::yenc;
}

}  // namespace

placement placebyname(const codec::beginline& begin, const std::set<std::string>& taken,
                      const std::string& folder) {
  placement p;
  p.mode = nomode(begin) ? platform::defaultpermissions() : begin.mode & 0777u;
  if (!nomode(begin) && (begin.name == "-" || begin.name == "/dev/stdout")) {
    p.how = placement::kind::standardoutput;
    return p;
  }
  std::string name;
  if (begin.name.empty()) {
    p.unnamed = true;
    name = platform::pathexists(infolder(folder, std::string(unnamed)))
               ? freename(std::string(unnamed), {}, folder)
               : std::string(unnamed);
  } else if (begin.truncated) {
    p.why = placement::refusal::toolong;
    return p;
  } else {
    name = codec::localname(begin.name);
    if (name.empty()) {
      p.why = placement::refusal::unusable;
      return p;
    }
  }
  p.how = placement::kind::newfile;
  if (taken.count(name) != 0) {
    p.taken = name;
    name = freename(name, taken, folder);
  }
  p.name = std::move(name);
  return p;
}

placement place(const options& o, const codec::beginline& begin,
                const std::set<std::string>& taken) {
  if (!o.outfilenamegiven) return placebyname(begin, taken, o.folder);
  placement p;
  p.mode = nomode(begin) ? platform::defaultpermissions() : begin.mode & 0777u;
  if (o.outstdout()) {
    p.how = placement::kind::standardoutput;
  } else {
    p.how = placement::kind::outfile;
    p.name = o.outfile;
  }
  return p;
}

}  // namespace vorn::driver
