// Prints the instruction set this process chose, for the test that VORN_ISA is obeyed: the
// choice is made once per process, so each setting needs a process of its own.
#include <cstdio>

#include "vorn/codec.hpp"

int main() {
  std::puts(vorn::codec::isaname(vorn::codec::bestisa()));
  return 0;
}
