# Assembles SRC into OUT with pasmo and compares the result with the committed BIN.
execute_process(COMMAND ${PASMO} --bin ${SRC} ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pasmo failed on ${SRC}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${BIN} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${BIN} is out of date: reassemble ${SRC}")
endif()
