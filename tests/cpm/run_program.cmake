# Runs cpm-run on PROGRAM and checks its exit code, its standard output (against the
# file EXPECTED, byte for byte) or its standard error (against the pattern ERROR).
if(DEFINED MAKE_EMPTY)
  file(WRITE ${PROGRAM} "")
endif()
if(DEFINED MAKE_SIZE)  # MAKE_SIZE bytes of 41 (LD B,C), which run on into the stack area
  string(REPEAT "A" ${MAKE_SIZE} body)
  file(WRITE ${PROGRAM} "${body}")
endif()
execute_process(COMMAND ${CPM_RUN} ${PROGRAM}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT "${rc}" STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit code ${rc}, want ${EXPECT_RC}\nstdout: ${out}\nstderr: ${err}")
endif()
if(DEFINED EXPECTED)
  file(READ ${EXPECTED} want)
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "output differs\ngot:\n${out}\nwant:\n${want}")
  endif()
endif()
if(DEFINED ERROR AND NOT err MATCHES "${ERROR}")
  message(FATAL_ERROR "stderr '${err}' does not match '${ERROR}'")
endif()
