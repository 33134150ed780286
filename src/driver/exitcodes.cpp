#include "driver/exitcodes.hpp"

namespace vorn::driver {

void endrun(exitcode code) {
  throw runexit{code};
}

}  // namespace vorn::driver
