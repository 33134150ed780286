# Configures and builds the tool with GoogleTest and Google Benchmark hidden, as on a machine
# that has only CMake and a compiler, then runs it.
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
          -DVORN_TESTS=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure without GoogleTest failed:\n${log}")
endif()
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j ${jobs} RESULT_VARIABLE rc
                OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build without GoogleTest failed:\n${log}")
endif()
execute_process(COMMAND ${BUILD}/vorn --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^VORN - UU/XX encode/decode - Version 2.0\ncodec library [0-9.]+\n$")
  message(FATAL_ERROR "vorn --version ended with ${rc}: ${out}")
endif()
foreach(extra tests/vorn_unit_tests fuzz/decode_fuzz bench)
  if(EXISTS ${BUILD}/${extra})
    message(FATAL_ERROR "a plain build made ${extra}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BUILD})
