#include "driver/placement.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/files.hpp"

namespace vorn::driver {
namespace {

using kind = placement::kind;
using refusal = placement::refusal;

// Runs in a folder of its own, where "unnamed" stands when a row asks for it.
class placing : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-placement-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    std::remove("unnamed");
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    ::rmdir(dir_.c_str());
  }
  std::string dir_, cwd_;
};

TEST_F(placing, eachbeginlinegetsthedecodesanswer) {
  const unsigned fresh = platform::defaultpermissions();
  const struct {
    const char* what;
    std::string outfile;  // "" for none
    bool protect;
    std::string name;
    bool mime, truncated, unnamedexists;
    unsigned mode;
    std::set<std::string> taken;
    kind how;
    std::string placed;
    unsigned placedmode;
    refusal why;
    bool unnamed;
    std::string wastaken;
  } cases[] = {
      // clang-format off
      {"plain", "", false, "file.bin", false, false, false, 0644, {}, kind::newfile, "file.bin", 0644, refusal::none, false, ""},
      {"folders", "", false, "../up/Name", false, false, false, 0600, {}, kind::newfile, "Name", 0600, refusal::none, false, ""},
      {"setuid", "", false, "tool", false, false, false, 04755, {}, kind::newfile, "tool", 0755, refusal::none, false, ""},
      {"dash", "", false, "-", false, false, false, 0644, {}, kind::standardoutput, "", 0644, refusal::none, false, ""},
      {"devstdout", "", false, "/dev/stdout", false, false, false, 0644, {}, kind::standardoutput, "", 0644, refusal::none, false, ""},
      {"mimename", "", false, "report.pdf", true, false, false, 0, {}, kind::newfile, "report.pdf", fresh, refusal::none, false, ""},
      {"mimedash", "", false, "-", true, false, false, 0, {}, kind::newfile, "-", fresh, refusal::none, false, ""},
      {"mimedevstdout", "", false, "/dev/stdout", true, false, false, 0, {}, kind::newfile, "stdout", fresh, refusal::none, false, ""},
      {"protectchangesnothing", "", true, "file.bin", false, false, false, 0644, {}, kind::newfile, "file.bin", 0644, refusal::none, false, ""},
      {"again", "", false, "a", false, false, false, 0644, {"a"}, kind::newfile, "a.1", 0644, refusal::none, false, "a"},
      {"thirdtime", "", false, "a", false, false, false, 0644, {"a", "a.1"}, kind::newfile, "a.2", 0644, refusal::none, false, "a"},
      {"unnamed", "", false, "", false, false, false, 0644, {}, kind::newfile, "unnamed", 0644, refusal::none, true, ""},
      // The analysis said "unnamed" here, where the decode and the listing said unnamed.1.
      {"unnamedondisk", "", false, "", false, false, true, 0644, {}, kind::newfile, "unnamed.1", 0644, refusal::none, true, ""},
      {"unnamedtwice", "", false, "", true, false, false, 0, {"unnamed"}, kind::newfile, "unnamed.1", fresh, refusal::none, true, "unnamed"},
      {"toolong", "", false, std::string(64, 'n'), false, true, false, 0644, {}, kind::refused, "", 0644, refusal::toolong, false, ""},
      {"dotdot", "", false, "..", false, false, false, 0644, {}, kind::refused, "", 0644, refusal::unusable, false, ""},
      {"dotdotpath", "", false, "up/..", false, false, false, 0644, {}, kind::refused, "", 0644, refusal::unusable, false, ""},
      {"outfile", "out.bin", false, "file.bin", false, false, false, 0640, {"out.bin"}, kind::outfile, "out.bin", 0640, refusal::none, false, ""},
      {"outfileovername", "out.bin", true, "-", false, false, false, 0644, {}, kind::outfile, "out.bin", 0644, refusal::none, false, ""},
      {"outfiledash", "-", false, "file.bin", false, false, false, 0644, {}, kind::standardoutput, "", 0644, refusal::none, false, ""},
      {"outfileandtoolong", "out.bin", false, std::string(64, 'n'), false, true, false, 0644, {}, kind::outfile, "out.bin", 0644, refusal::none, false, ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    if (c.unnamedexists) std::ofstream("unnamed") << "x";
    options o;
    o.op = operation::decode;
    o.fileprotect = c.protect;
    o.outfilenamegiven = !c.outfile.empty();
    o.outfile = o.encodename = c.outfile;
    codec::beginline b;
    b.name = c.name, b.mime = c.mime, b.truncated = c.truncated, b.mode = c.mode;
    if (c.mime) b.which = codec::form::base64;
    const placement p = place(o, b, c.taken);
    EXPECT_EQ(p.how, c.how) << c.what;
    EXPECT_EQ(p.name, c.placed) << c.what;
    if (c.how != kind::standardoutput && c.how != kind::refused) {
      EXPECT_EQ(p.mode, c.placedmode) << c.what;
    }
    EXPECT_EQ(p.why, c.why) << c.what;
    EXPECT_EQ(p.unnamed, c.unnamed) << c.what;
    EXPECT_EQ(p.taken, c.wastaken) << c.what;
    // Without an outfile the rule is the begin line's alone, as the analysis asks it.
    if (c.outfile.empty()) {
      const placement q = placebyname(b, c.taken);
      EXPECT_EQ(q.how, p.how) << c.what;
      EXPECT_EQ(q.name, p.name) << c.what;
    }
    std::remove("unnamed");
  }
}

}  // namespace
}  // namespace vorn::driver
