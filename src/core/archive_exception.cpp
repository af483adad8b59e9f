/*
 * Turns an exception's code into its message by direct table lookup, with a fallback text for
 * codes outside the table.
 */
#include <kelvo/archive/archive_exception.hpp>

#include <iterator>

namespace kelvo::archive {

namespace {

// The position is the code's numeric value, so entries cannot be reordered or dropped;
// "programming error" fills 11 to 15 to keep "integrity check failed" at 16.
constexpr const char* messages[] = {
    "uninitialized exception",    "unknown derived exception", "unregistered class",
    "invalid signature",          "unsupported version",       "pointer conflict",
    "incompatible native format", "array size too short",      "stream error",
    "class name too long",        "unregistered void cast",    "programming error",
    "programming error",          "programming error",         "programming error",
    "programming error",          "integrity check failed",    "archive closed",
    "no context",                 "context type mismatch",
};

}  // namespace

archive_exception::~archive_exception() = default;

const char* archive_exception::what() const noexcept {
    // Compared as unsigned so that negative codes fall outside the table too.
    const auto index = static_cast<unsigned int>(code);
    // A code of 20 or more, or -1 wrapped to a huge value, gets the fallback.
    return index < std::size(messages) ? messages[index] : "programming error";
}

}  // namespace kelvo::archive
