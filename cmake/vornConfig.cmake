# find_package(vorn): the imported target vorn::codec, a static library with the header
# <vorn/codec.hpp>.
include("${CMAKE_CURRENT_LIST_DIR}/vornTargets.cmake")
