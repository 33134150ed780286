// The least a program must do to make many small files safely: for each, create a temporary
// file in the folder, write its bytes, set its permissions, close it and rename it into
// place. What `vorn -dc` does per file is measured against it (bench/compare.sh).
// Usage: vorn_floor FILES BYTES   (in the current folder: f1, f2, ...)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILES BYTES\n", argv[0]);
    return 2;
  }
  const long files = std::strtol(argv[1], nullptr, 10);
  const size_t bytes = std::strtoul(argv[2], nullptr, 10);
  std::vector<char> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 131 + 7);
  for (long n = 1; n <= files; ++n) {
    char temporary[] = ".floor-XXXXXX";
    const int fd = ::mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return std::perror("mkostemp"), 1;
    if (::write(fd, data.data(), bytes) != static_cast<ssize_t>(bytes)) return std::perror("write"), 1;
    if (::fchmod(fd, 0644) != 0) return std::perror("fchmod"), 1;
    if (::close(fd) != 0) return std::perror("close"), 1;
    char name[32];
    std::snprintf(name, sizeof name, "f%ld", n);
    if (::rename(temporary, name) != 0) return std::perror("rename"), 1;
  }
  return 0;
}
