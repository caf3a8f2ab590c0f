# Runs the generator and fails unless its output equals the committed table.
execute_process(COMMAND ${GENERATOR} OUTPUT_VARIABLE generated RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT generated STREQUAL expected)
  message(FATAL_ERROR "${GENERATOR} does not reproduce ${EXPECTED}")
endif()
