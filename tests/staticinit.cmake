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
endforeach()
