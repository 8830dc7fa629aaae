# Runs a replayer (REPLAYER) on ARGS (a ;-list) and passes only when it exits 1 with the message
# MESSAGE on standard error: a replay of nothing must fail, and fail for that reason.
execute_process(COMMAND ${REPLAYER} ${ARGS} RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT status STREQUAL "1" OR NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "expected exit 1 and \"${MESSAGE}\", got exit ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
