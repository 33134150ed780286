# No work before main in the codec, the platform layer or the driver: none of their objects
# holds a static constructor (the instruction-set choice is made on first use, in a
# function-local static).
foreach(archive IN ITEMS ${CODEC} ${PLATFORM} ${DRIVER})
  execute_process(COMMAND ${NM} -A ${archive} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${archive}")
  endif()
  string(REGEX MATCHALL "[^\n]*_GLOBAL__sub_I[^\n]*" found "${symbols}")
  if(found)
    string(REPLACE ";" "\n" found "${found}")
    message(FATAL_ERROR "static constructors in ${archive}:\n${found}")
  endif()
  # Nor GCC's processor probe (__builtin_cpu_supports), which links a constructor that asks the
  # processor everything the C library already asked: where the C library answers
  # (codec/cpufeatures.hpp), nothing asks GCC.
  string(REGEX MATCHALL "[^\n]* U __cpu_(model|features2|indicator_init)[^\n]*" found "${symbols}")
  if(found AND symbols MATCHES "__x86_get_cpuid_feature_leaf")
    string(REPLACE ";" "\n" found "${found}")
    message(FATAL_ERROR "GCC's processor probe used in ${archive}:\n${found}")
  endif()
endforeach()
