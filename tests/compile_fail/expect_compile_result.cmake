# Compiles one case of a compile-fail snippet (cmake -P, with COMPILER, INCLUDE_DIR, SOURCE and
# CASE set; STANDARD, the language mode, is c++17 unless set) and checks the outcome: the case "valid_forms" must compile without a warning;
# every other case must be refused. With EXPECT_TYPE and EXPECT_MESSAGE set, the refusal must
# be a single error whose diagnostic shows both; otherwise it must be a deleted overload for a
# rule.
if(NOT DEFINED STANDARD)
    set(STANDARD c++17)
endif()
execute_process(
    COMMAND ${COMPILER} -std=${STANDARD} -fsyntax-only -Wall -Wextra -Wpedantic -Werror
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
elseif(DEFINED EXPECT_MESSAGE)
    string(REGEX MATCHALL "error:" errors "${output}")
    list(LENGTH errors error_count)
    string(FIND "${output}" "${EXPECT_MESSAGE}" message_at)
    string(FIND "${output}" "${EXPECT_TYPE}" type_at)
    if(NOT error_count EQUAL 1 OR message_at EQUAL -1 OR type_at EQUAL -1)
        message(FATAL_ERROR "case ${CASE} fails, but not with one error that shows "
                            "\"${EXPECT_TYPE}\" and \"${EXPECT_MESSAGE}\" "
                            "(${error_count} errors):\n${output}")
    endif()
elseif(NOT output MATCHES "deleted" OR NOT output MATCHES "quira/rule\\.hpp")
    message(FATAL_ERROR "case ${CASE} fails, but not on a deleted overload for a rule:\n${output}")
endif()
