// Finding the method of a body from its lines.
#include <gtest/gtest.h>

#include <string>

#include "codec/core.hpp"
#include "support.hpp"
#include "vorn/codec.hpp"

namespace vorn::testing {
namespace {

using codec::method;

method expectedfor(method m) {
  return m == method::xx ? method::xx : method::normaluu;
}

TEST(detect, everysizeofeverymethod) {
  for (size_t n = 0; n <= 200; ++n) {
    const std::string bytes = randombytes(n, static_cast<unsigned>(n) + 1);
    for (method m : allmethods) {
      const std::string body = encodebody(bytes, m) + "end\n";
      EXPECT_EQ(codec::detectbody(body), expectedfor(m)) << n << " " << methodname(m);
    }
  }
}

// What mail and editors do to a body: CR before every newline, trailing blanks stripped
// (the zero line of normal UU becomes empty), text after the end line, no end line at all.
std::string mailed(const std::string& body, int how) {
  std::string out;
  std::string line;
  for (char c : body) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (how == 1) line += '\r';
    if (how == 2)
      while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    line.clear();
  }
  if (how == 3) out += "-- \nSent from a phone\n";
  if (how == 4) out.resize(out.size() - 4);  // the end line lost
  return out;
}

TEST(detect, mailshapedbodies) {
  for (size_t n : {0u, 1u, 2u, 3u, 10u, 44u, 45u, 46u, 90u, 135u, 1000u}) {
    const std::string bytes = randombytes(n, 77);
    for (method m : allmethods)
      for (int how = 1; how <= 4; ++how) {
        const std::string body = mailed(encodebody(bytes, m) + "end\n", how);
        EXPECT_EQ(codec::detectbody(body), expectedfor(m)) << n << methodname(m) << how;
      }
  }
}

TEST(detect, inputthatarrivesinsmallpieces) {
  // A pipe hands over a few bytes at a time, some of them only carriage returns.
  for (method m : allmethods) {
    const std::string body = mailed(encodebody(randombytes(100, 3), m) + "end\n", 1);
    for (size_t chunk : {1u, 2u, 7u}) {
      codec::decoder d;
      d.bodyonly(codec::form::uu);
      std::string bytes;
      for (size_t at = 0; at < body.size(); at += chunk) d.feed(body.substr(at, chunk), bytes);
      d.finish(bytes);
      EXPECT_EQ(d.found(), expectedfor(m)) << methodname(m) << chunk;
    }
  }
}

TEST(detect, bodiesthatfitneither) {
  const char* bodies[] = {
      "",
      "hello world\nend\n",
      "Zm9vYmFy\n====\n",
      "TWFuIGlzIGRpc3Rpbmd1aXNoZWQsIG5vdCBvbmx5IGJ5IGhpcyByZWFzb24sIGJ1dCBieSB0aGlz\n",
      "<html><body>\n",
      "\x80\x81\x82\n",
  };
  for (const char* b : bodies) EXPECT_EQ(codec::detectbody(b), method::none) << b;
}

// Bodies that fit the wrong method as well, and the method that wrote them.
TEST(detect, bodiesthatfitthewrongmethodtoo) {
  const struct {
    const char* name;
    const char* body;
    method m;
  } cases[] = {
      // Normal UU of 41 04 10 and 13 zero bytes, its trailing spaces stripped by mail: the
      // data line reads as a 2-byte XX line, the emptied zero line as an XX end.
      {"strippednormaluu", "00000\n\nend\n", method::normaluu},
      // XX of no bytes, an upper-case end line and a blank line after it.
      {"emptyxxthenupperend", "+\nEND\n\n", method::xx},
  };
  for (const auto& c : cases) EXPECT_EQ(codec::detectbody(c.body), c.m) << c.name;
}

TEST(detect, largebodiesaredecidedfromtheirstart) {
  const std::string bytes = randombytes(1 << 20, 5);
  for (method m : allmethods)
    EXPECT_EQ(codec::detectbody(encodebody(bytes, m)), expectedfor(m)) << methodname(m);
}

}  // namespace
}  // namespace vorn::testing
