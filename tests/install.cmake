# Installs into a fresh prefix, checks what lands there, then builds and runs a program of
# another project against the installed library.
set(prefix ${BUILD}/install-test)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f bin/vorn share/man/man1/vorn.1 include/vorn/codec.hpp)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND ${prefix}/bin/vorn -h RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 5)
  message(FATAL_ERROR "installed vorn -h ended with ${rc}")
endif()

# The installed archive is the codec alone: nothing of the console, the progress line, the
# signals or the files, which belong to the tool.
execute_process(COMMAND ${NM} -C --defined-only ${prefix}/${LIBDIR}/libvorn.a OUTPUT_VARIABLE symbols
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read the installed archive")
endif()
string(REGEX MATCHALL "[^\n]*(vorn::platform|vorn::driver|askkey|progressmeter|removeonsignal)[^\n]*"
       found "${symbols}")
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "the installed archive holds the tool's code:\n${found}")
endif()

set(consumer ${BUILD}/consumer-test)
file(REMOVE_RECURSE ${consumer})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer -B ${consumer}
          -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
          "-DCMAKE_EXE_LINKER_FLAGS=${LINKFLAGS}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${consumer} RESULT_VARIABLE rc
                OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed:\n${log}")
endif()
execute_process(COMMAND ${consumer}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE log
                ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer failed (${rc}):\n${log}")
endif()
file(REMOVE_RECURSE ${prefix} ${consumer})
