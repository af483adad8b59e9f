# Compiles one case of a compile-fail snippet (cmake -P, with COMPILER, INCLUDE_DIR, SOURCE and
# CASE set) and checks the outcome: the case "valid_forms" must compile without a warning;
# every other case must be refused, on a deleted overload for a rule.
execute_process(
    COMMAND ${COMPILER} -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
            -I${INCLUDE_DIR} -DKELVO_CASE_${CASE} ${SOURCE}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(CASE STREQUAL "valid_forms")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the valid forms do not compile:\n${output}")
    endif()
elseif(result EQUAL 0)
    message(FATAL_ERROR "case ${CASE} compiles, but must not")
elseif(NOT output MATCHES "deleted" OR NOT output MATCHES "quira/rule\\.hpp")
    message(FATAL_ERROR "case ${CASE} fails, but not on a deleted overload for a rule:\n${output}")
endif()
