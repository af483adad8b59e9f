#ifndef KELVO_ARCHIVE_DETAIL_STREAM_AT_START_HPP
#define KELVO_ARCHIVE_DETAIL_STREAM_AT_START_HPP

#include <ios>
#include <istream>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// Throws an archive_exception of `code` whose where() is `where`: for failures found before an
// archive reads anything, which no save or load trace describes.
[[noreturn]] KELVO_SERIALIZATION_DECL void fail_at_start(archive_exception::exception_code code,
                                                         const char* where);

// What an input archive checks before it reads its header: a stream that has failed already (a
// file that did not open) is refused with stream_error, saying so in where(); an empty one, on
// formats that read a header, with invalid_signature, as any other stream that does not begin
// with the header.
inline void refuse_failed_stream(const std::wistream& is) {
    if (is.fail())
        fail_at_start(archive_exception::stream_error,
                      "the stream had failed before the archive read anything");
}
inline bool stream_is_empty(std::wistream& is) noexcept {
    auto* const buffer = is.rdbuf();
    if (buffer == nullptr) return false;
    try {
        return std::wistream::traits_type::eq_int_type(buffer->sgetc(),
                                                       std::wistream::traits_type::eof());
    } catch (...) {
        return false;  // the header read reports what the buffer does
    }
}

}  // namespace kelvo::archive::detail

#endif
