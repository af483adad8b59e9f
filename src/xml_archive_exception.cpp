/*
 * Maps the exception's code to a message: one code is tested by name, the others index a table,
 * and a code beyond the table gets the base class's message.
 */
#include <kelvo/archive/xml_archive_exception.hpp>

#include <iterator>

namespace kelvo::archive {

namespace {

constexpr const char* messages[] = {
    "unrecognized XML syntax",
    "XML start/end tag mismatch",
    "Invalid XML tag name",
};

}  // namespace

xml_archive_exception::~xml_archive_exception() = default;

const char* xml_archive_exception::what() const noexcept {
    if (code == static_cast<archive_exception::exception_code>(invalid_xml_character))
        return "Invalid XML character";
    // A negative code wraps to a large index and so also falls through to the base class.
    const auto index = static_cast<unsigned int>(code);
    return index < std::size(messages) ? messages[index] : archive_exception::what();
}

}  // namespace kelvo::archive
