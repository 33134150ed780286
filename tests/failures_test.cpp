#include "driver/failures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::driver {
namespace {

using codec::form;
using codec::status;

const std::string errorline = "Error in Encoded file.\n";
const std::string noendline = "No 'end' marker was found in the input file.\n";
const std::string nobeginline = "No 'begin' marker was found in the input file.\n";
const std::string methodline =
    "The encoding method is not recognisable; give it: -du (normal UU), -dq (quote UU) or -dx "
    "(XX).\n";
const std::string toosmallline = "File too small to determine encoding type.\n";
const std::string emptyline = "An empty line was encountered.\n";

// Every way an entry ends, under every run: the exit code, the reason shown with the input and
// line, and the closing line. The listing closes with none: its row is the report.
TEST(failurefor, everystatusundereveryrun) {
  const struct {
    runkind run;
    status st;
    form which;
    bool mime;
    int bad;
    exitcode code;
    std::string why, verdict;
  } cases[] = {
      // clang-format off
      {runkind::decode, status::done, form::uu, false, -1, exitcode::done, "", ""},
      {runkind::decode, status::nobegin, form::uu, false, -1, exitcode::nobegin, "no begin line", nobeginline},
      {runkind::decode, status::truncated, form::uu, false, -1, exitcode::baddata, "the body breaks off", errorline},
      {runkind::decode, status::truncated, form::base64, false, -1, exitcode::noend, "the body ends before its end line", noendline},
      {runkind::decode, status::truncated, form::base64, true, -1, exitcode::noend, "the part ends before its boundary line", noendline},
      {runkind::decode, status::baddata, form::base64, false, '!', exitcode::baddata, "character '!' (0x21) is not of the encoding", errorline},
      {runkind::decode, status::baddata, form::base64, false, 0x1B, exitcode::baddata, "character 0x1B is not of the encoding", errorline},
      {runkind::decode, status::baddata, form::base64, false, -1, exitcode::baddata, "data after the padding", errorline},
      {runkind::decode, status::nomethod, form::uu, false, -1, exitcode::baddata, "the body fits no method", methodline},
      {runkind::decode, status::toosmall, form::uu, false, -1, exitcode::baddata, "the body cannot be read", errorline},
      {runkind::decode, status::noendline, form::uu, false, -1, exitcode::noend, "the line after the body is not the end line", noendline},
      {runkind::decode, status::more, form::uu, false, -1, exitcode::baddata, "the body cannot be read", errorline},

      {runkind::list, status::done, form::uu, false, -1, exitcode::done, "", ""},
      {runkind::list, status::nobegin, form::uu, false, -1, exitcode::nobegin, "no begin line", ""},
      {runkind::list, status::truncated, form::uu, false, -1, exitcode::baddata, "the body breaks off", ""},
      {runkind::list, status::truncated, form::base64, false, -1, exitcode::noend, "the body ends before its end line", ""},
      {runkind::list, status::truncated, form::base64, true, -1, exitcode::noend, "the part ends before its boundary line", ""},
      {runkind::list, status::baddata, form::base64, false, '~', exitcode::baddata, "character '~' (0x7E) is not of the encoding", ""},
      {runkind::list, status::nomethod, form::uu, false, -1, exitcode::baddata, "the body fits no method", ""},
      {runkind::list, status::toosmall, form::uu, false, -1, exitcode::baddata, "the body cannot be read", ""},
      {runkind::list, status::noendline, form::uu, false, -1, exitcode::noend, "the line after the body is not the end line", ""},
      {runkind::list, status::more, form::uu, false, -1, exitcode::baddata, "the body cannot be read", ""},

      {runkind::analyze, status::done, form::uu, false, -1, exitcode::done, "", ""},
      {runkind::analyze, status::nobegin, form::uu, false, -1, exitcode::nobegin, "", nobeginline},
      {runkind::analyze, status::truncated, form::uu, false, -1, exitcode::baddata, "", emptyline},
      {runkind::analyze, status::truncated, form::base64, false, -1, exitcode::noend, "", noendline},
      {runkind::analyze, status::truncated, form::base64, true, -1, exitcode::noend, "", noendline},
      {runkind::analyze, status::baddata, form::base64, false, 0x7F, exitcode::baddata, "character 0x7F is not of the encoding", errorline},
      {runkind::analyze, status::nomethod, form::uu, false, -1, exitcode::baddata, "", emptyline},
      {runkind::analyze, status::toosmall, form::uu, false, -1, exitcode::baddata, "", toosmallline},
      {runkind::analyze, status::noendline, form::uu, false, -1, exitcode::noend, "", noendline},
      {runkind::analyze, status::more, form::uu, false, -1, exitcode::baddata, "", emptyline},

      {runkind::parts, status::done, form::uu, false, -1, exitcode::done, "", ""},
      {runkind::parts, status::nobegin, form::uu, false, -1, exitcode::nobegin, "no begin line", errorline},
      {runkind::parts, status::truncated, form::uu, false, -1, exitcode::baddata, "the body breaks off", errorline},
      {runkind::parts, status::truncated, form::base64, false, -1, exitcode::noend, "the body ends before its end line", noendline},
      {runkind::parts, status::baddata, form::uu, false, '!', exitcode::baddata, "a character not of the encoding", errorline},
      {runkind::parts, status::baddata, form::base64, false, -1, exitcode::baddata, "data after the padding", errorline},
      {runkind::parts, status::nomethod, form::uu, false, -1, exitcode::baddata, "the body fits no method", errorline},
      {runkind::parts, status::toosmall, form::uu, false, -1, exitcode::baddata, "the body cannot be read", errorline},
      {runkind::parts, status::noendline, form::uu, false, -1, exitcode::noend, "the line after the body is not the end line", noendline},
      {runkind::parts, status::more, form::uu, false, -1, exitcode::baddata, "the body cannot be read", errorline},
      // clang-format on
  };
  for (const auto& c : cases) {
    const failure f = failurefor(c.run, {c.st, c.which, c.mime, c.bad});
    const std::string row = std::to_string(static_cast<int>(c.run)) + "/" +
                            std::to_string(static_cast<int>(c.st)) + "/" +
                            std::to_string(static_cast<int>(c.which));
    EXPECT_EQ(f.code, c.code) << row;
    EXPECT_EQ(f.why, c.why) << row;
    EXPECT_EQ(std::string(f.verdict), c.verdict) << row;
    if (c.run == runkind::decode) {
      EXPECT_EQ(codefor(c.st, c.which), c.code) << row;
    }
  }
}

TEST(gapline, onelineortherangeofthem) {
  EXPECT_EQ(gapline("post.txt", 7, 7), "post.txt: line 7 skipped between the parts of the file\n");
  EXPECT_EQ(gapline("post.txt", 19, 24),
            "post.txt: lines 19 to 24 skipped between the parts of the file\n");
}

// The first failure's exit code; 6 only when every failure was a file that p kept.
TEST(runoutcome, firstfailurewinsovereveryexists) {
  const struct {
    std::vector<exitcode> failures;
    exitcode final;
  } cases[] = {
      {{}, exitcode::done},
      {{exitcode::exists}, exitcode::exists},
      {{exitcode::exists, exitcode::noend, exitcode::baddata}, exitcode::noend},
      {{exitcode::baddata, exitcode::exists}, exitcode::baddata},
  };
  for (const auto& c : cases) {
    runoutcome o(true);
    for (exitcode e : c.failures) o.fail(e);
    EXPECT_EQ(o.final(), c.final);
  }
  runoutcome once(false);
  try {
    once.fail(exitcode::noend);
    ADD_FAILURE() << "without keepgoing the first failure ends the run";
  } catch (const runexit& e) {
    EXPECT_EQ(e.code, exitcode::noend);
  }
}

}  // namespace
}  // namespace vorn::driver
