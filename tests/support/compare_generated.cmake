# cmake -DGENERATOR=<program> -DCHECKED_IN=<file> -DOUTPUT=<file> [-DEMULATOR=<command>]
#       -P compare_generated.cmake
# Runs the generator into OUTPUT and fails unless OUTPUT equals CHECKED_IN byte for byte. A
# cross-compiled generator runs under EMULATOR.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${GENERATOR} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${CHECKED_IN} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${CHECKED_IN} is not what ${GENERATOR} prints (see ${OUTPUT}); "
                      "regenerate it: ${GENERATOR} > ${CHECKED_IN}")
endif()
