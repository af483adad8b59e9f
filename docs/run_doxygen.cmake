# Builds the API reference afresh: pages of a class that has since left the reference must not
# linger from an earlier run. Usage: cmake -DDOXYGEN=... -DDOXYFILE=... -DOUTPUT=... -P this
file(REMOVE_RECURSE ${OUTPUT}/html)
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Doxygen failed: ${result}")
endif()
