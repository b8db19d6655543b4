# Configures and builds SOURCE alone in BINARY; fails on any error or warning.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ZvkQRCode
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "warning:")
  message(FATAL_ERROR "build failed or warned:\n${out}")
endif()
if(NOT EXISTS ${BINARY}/libZvkQRCode.so)
  message(FATAL_ERROR "no libZvkQRCode.so in ${BINARY}")
endif()
