# Renders the manual page; any warning fails.
execute_process(COMMAND ${GROFF} -man -ww -z ${MANPAGE} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff: ${rc}\n${err}")
endif()
