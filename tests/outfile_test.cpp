#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streams.hpp"

namespace vorn::platform {
namespace {

// A planned read takes no byte past the plan, and looks for one more only once the plan is in.
TEST(infile, readplannedstopsattheplanandlooksforonemore) {
  struct row {
    std::string_view bytes;
    size_t n;
    std::uint64_t left;
    std::string_view got;
    bool grew;
  };
  const row rows[] = {
      {"abcdef", 4, 6, "abcd", false},  // more is planned: no look past it yet
      {"abcdef", 8, 6, "abcdef", false},
      {"abcdef", 8, 4, "abcd", true},  // the file holds more than planned
      {"abcd", 8, 6, "abcd", false},   // it holds less: the owner sees the shortfall
      {"", 8, 0, "", false},
      {"a", 8, 0, "", true},
  };
  for (const row& r : rows) {
    infile in(r.bytes, 3);
    std::string block(r.n, '\0');
    bool grew = false;
    block.resize(in.readplanned(block.data(), r.n, r.left, grew));
    EXPECT_EQ(block, r.got) << r.bytes << " " << r.left;
    EXPECT_EQ(grew, r.grew) << r.bytes << " " << r.left;
  }
}

TEST(outfile, appendsallbytesinorder) {
  std::string sink;
  {
    outfile out(&sink);
    const std::string big(outfile::defaultcapacity + 5, 'q');
    out.put('<');
    out.write(big);
    char* p = out.reserve(2);
    p[0] = '>', p[1] = '\n';
    out.commit(2);
  }
  EXPECT_EQ(sink.size(), outfile::defaultcapacity + 8);
  EXPECT_EQ(sink.front(), '<');
  EXPECT_EQ(sink.substr(sink.size() - 2), ">\n");
}

// A temporary file, removed afterwards.
struct tempfile {
  std::string path = "/tmp/vorn-outfile-XXXXXX";
  tempfile() {
    const int fd = ::mkstemp(path.data());
    if (fd < 0) std::abort();
    ::close(fd);
  }
  ~tempfile() { ::unlink(path.c_str()); }
  std::string contents() const {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
};

size_t pagephase(const char* p) {
  return static_cast<size_t>(reinterpret_cast<std::uintptr_t>(p) % pagesize);
}

// Writes pieces of the given sizes through out, flushing after each; before every piece the
// space handed out must sit in the page phase of the file position. Returns what was written.
std::string writeinphase(outfile& out, std::uint64_t position, const std::vector<size_t>& sizes) {
  std::string all;
  for (size_t n : sizes) {
    EXPECT_EQ(pagephase(out.reserve(1)), position % pagesize) << "at " << position;
    std::string piece(n, '\0');
    for (size_t i = 0; i < n; ++i) piece[i] = static_cast<char>('a' + (position + i) % 26);
    // Half through write, half through reserve and commit.
    out.write(std::string_view(piece).substr(0, n / 2));
    char* p = out.reserve(n - n / 2);
    std::copy(piece.begin() + static_cast<std::ptrdiff_t>(n / 2), piece.end(), p);
    out.commit(n - n / 2);
    out.flush();
    position += n;
    all += piece;
  }
  EXPECT_EQ(pagephase(out.reserve(1)), position % pagesize);
  return all;
}

const std::vector<size_t> piecesizes = {1, 17, 4095, 4096, 5000, 31, 1024, 3000, 4097};

TEST(outfile, writesinthepagephaseofthefile) {
  tempfile f;
  outfile out(8192);
  ASSERT_TRUE(out.open(f.path));
  const std::string all = writeinphase(out, 0, piecesizes);
  ASSERT_TRUE(out.close());
  EXPECT_TRUE(f.contents() == all);
}

// Standard output redirected to f (opened with flags, at its position), for one outfile.
void writestdout(const tempfile& f, int flags, std::uint64_t position, const std::string& before) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(f.path.c_str(), flags);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  if ((flags & O_APPEND) == 0) ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  std::string all;
  {
    outfile out(8192);
    out.usestdout();
    all = writeinphase(out, position, piecesizes);
    EXPECT_TRUE(out.close());
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  const std::string got = f.contents();
  ASSERT_GE(got.size(), position + all.size());
  EXPECT_TRUE(got.substr(static_cast<size_t>(position), all.size()) == all);
}

TEST(outfile, standardoutputwritesinthephaseofitsposition) {
  tempfile f;
  writestdout(f, O_WRONLY, 12345, "");
}

TEST(outfile, standardoutputforappendingwritesinthephaseofitsend) {
  tempfile f;
  // The descriptor stands at 0 after the open; the writes land at the end all the same.
  writestdout(f, O_WRONLY | O_APPEND, 777, std::string(777, '-'));
}

// An output told its size starts on a small buffer and takes the full one only once it has
// written enough: sizes on either side of both steps, written in pieces that straddle them
// (through write and through space and commit), arrive whole and in the file's page phase.
TEST(outfile, outputsaroundthebuffersstepsarrivewhole) {
  constexpr size_t start = 128 * 1024, grown = 2 * 1024 * 1024;
  for (const size_t size : {start - 1, start, start + 1, grown - 1, grown + 1, grown + start + 7}) {
    tempfile f;
    std::string all(size, '\0');
    for (size_t i = 0; i < size; ++i) all[i] = static_cast<char>((i * 7 + i / 4093) % 251);
    {
      outfile out;
      ASSERT_TRUE(out.open(f.path));
      out.expect(size, true);
      for (size_t at = 0, k = 0; at < size; ++k) {
        const size_t n = std::min<size_t>(size - at, k % 2 == 0 ? 100003 : 70001);
        if (k % 2 == 0) {
          out.write(std::string_view(all).substr(at, n));
        } else {
          char* p = nullptr;
          const size_t room = out.space(256, p);
          EXPECT_EQ(pagephase(p), at % pagesize) << size << " at " << at;
          const size_t m = std::min(room, n);
          std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(at), m, p);
          out.commit(m);
          at += m;
          continue;
        }
        at += n;
      }
      ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(f.contents().size(), size);
    EXPECT_TRUE(f.contents() == all) << size;
  }
}

}  // namespace
}  // namespace vorn::platform
