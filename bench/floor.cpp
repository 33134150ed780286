// Floors for bench/compare.sh: the least a program must do for what a vorn run does.
//
//   vorn_floor FILES BYTES   makes FILES files of BYTES bytes in the current folder (f1, f2,
//                            ...), each as a safe extractor must: create a temporary file,
//                            write its bytes, set its permissions, close it, rename it into
//                            place. `vorn -dc` on as many small files is measured against it.
//   vorn_floor pass IN OUT   reads IN in blocks of 256 KiB and writes every byte to OUT after
//                            one copy through a buffer of 1 MiB: reading, one pass at memory
//                            speed, writing, with no work on the bytes. An encode or decode
//                            does at least this.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int makefiles(long files, size_t bytes) {
  std::vector<char> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 131 + 7);
  for (long n = 1; n <= files; ++n) {
    char temporary[] = ".floor-XXXXXX";
    const int fd = ::mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return std::perror("mkostemp"), 1;
    if (::write(fd, data.data(), bytes) != static_cast<ssize_t>(bytes))
      return std::perror("write"), 1;
    if (::fchmod(fd, 0644) != 0) return std::perror("fchmod"), 1;
    if (::close(fd) != 0) return std::perror("close"), 1;
    char name[32];
    std::snprintf(name, sizeof name, "f%ld", n);
    if (::rename(temporary, name) != 0) return std::perror("rename"), 1;
  }
  return 0;
}

bool writeall(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k <= 0) return false;
    p += k, n -= static_cast<size_t>(k);
  }
  return true;
}

int pass(const char* in, const char* out) {
  constexpr size_t block = 256 * 1024, buffer = 1024 * 1024;
  const int from = ::open(in, O_RDONLY | O_CLOEXEC);
  if (from < 0) return std::perror(in), 1;
  const int to = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (to < 0) return std::perror(out), 1;
  void* a = ::mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void* b = ::mmap(nullptr, buffer, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (a == MAP_FAILED || b == MAP_FAILED) return std::perror("mmap"), 1;
  char* const src = static_cast<char*>(a);
  char* const dst = static_cast<char*>(b);
  size_t used = 0;
  for (;;) {
    const ssize_t got = ::read(from, src, block);
    if (got < 0) return std::perror(in), 1;
    if (got == 0) break;
    const size_t n = static_cast<size_t>(got);
    if (used + n > buffer) {
      if (!writeall(to, dst, used)) return std::perror(out), 1;
      used = 0;
    }
    std::memcpy(dst + used, src, n);
    used += n;
  }
  if (!writeall(to, dst, used) || ::close(to) != 0) return std::perror(out), 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "pass") == 0) return pass(argv[2], argv[3]);
  if (argc == 3)
    return makefiles(std::strtol(argv[1], nullptr, 10), std::strtoul(argv[2], nullptr, 10));
  std::fprintf(stderr, "usage: %s FILES BYTES | %s pass IN OUT\n", argv[0], argv[0]);
  return 2;
}
