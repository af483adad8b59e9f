#ifndef KELVO_QUIRA_RECURSION_ERROR_HPP
#define KELVO_QUIRA_RECURSION_ERROR_HPP

#include <kelvo/config.hpp>

#include <exception>

namespace kelvo::quira {

// Ends a parse whose rules recurse in a way that would exhaust the stack: rule invocations
// nested deeper than the scanner's nesting limit, or a rule entered again at the position
// where it is already running, which would repeat for ever (left recursion). The parse is
// abandoned as a whole: the scanner's position is wherever the failing rule was entered, and
// actions that already ran stay done.
//
// Visible outside the libraries, which are built with hidden visibility, so that it is
// caught by its type wherever a rule inside them throws it.
class __attribute__((visibility("default"))) recursion_error : public std::exception {
public:
    enum recursion_code : int { nesting_limit_exceeded, left_recursion };

    explicit recursion_error(recursion_code c) noexcept : code(c) {}

    // The message of the code; a static string, never throws or allocates.
    const char* what() const noexcept override {
        return code == nesting_limit_exceeded ? "rule nesting limit exceeded"
                                              : "rule re-entered without consuming input";
    }

    recursion_code code;
};

}  // namespace kelvo::quira

#endif
