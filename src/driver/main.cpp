#include "driver/runs.hpp"

int main(int argc, char** argv) {
  return vorn::driver::vornmain(argc, argv);
}
