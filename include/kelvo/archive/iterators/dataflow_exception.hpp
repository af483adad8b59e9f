#ifndef KELVO_ARCHIVE_ITERATORS_DATAFLOW_EXCEPTION_HPP
#define KELVO_ARCHIVE_ITERATORS_DATAFLOW_EXCEPTION_HPP

#include <kelvo/config.hpp>

#include <exception>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/exception_context.hpp>

namespace kelvo::archive::iterators {

// An error of the iterator adaptors that re-encode data (base64, multibyte conversion); where()
// tells where it happened (exception_context).
class KELVO_WSERIALIZATION_DECL dataflow_exception : public std::exception,
                                                     public exception_context {
public:
    enum exception_code : int {
        value_exceeds_6_bits,
        not_base64_character,
        invalid_xml_escape_sequence,
        comparison_not_permitted,
        invalid_multibyte_conversion
    };

    explicit dataflow_exception(exception_code c) noexcept : code(c) {}
    ~dataflow_exception() override;

    // The message of the code; a static string, never throws or allocates.
    const char* what() const noexcept override;

    exception_code code;
};

}  // namespace kelvo::archive::iterators

#endif
