/*
 * Turns the exception's stored code into a fixed message by indexing a table, whose order must
 * therefore follow the numeric order of the codes.
 */
#include <kelvo/archive/iterators/dataflow_exception.hpp>

#include <iterator>

namespace kelvo::archive::iterators {

namespace {

constexpr const char* messages[] = {
    "attempt to encode a value > 6 bits",    "attempt to decode a value not in base64 char set",
    "invalid xml escape_sequence",           "cannot invoke iterator comparison now",
    "invalid multbyte/wide char conversion",
};

}  // namespace

dataflow_exception::~dataflow_exception() = default;

const char* dataflow_exception::what() const noexcept {
    // As unsigned, a negative code becomes a huge index and fails the bound check too.
    const auto index = static_cast<unsigned int>(code);
    return index < std::size(messages) ? messages[index] : "unknown exception code";
}

}  // namespace kelvo::archive::iterators
