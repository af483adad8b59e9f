/*
 * Keeps the archive's state flags in step with its run, which stores a failure and can rethrow it
 * later.
 */
#include <kelvo/archive/detail/basic_archive_core.hpp>

#include <exception>

#include <kelvo/archive/archive_exception.hpp>

namespace kelvo::archive::detail {

void basic_archive_core::rethrow_failure() const {
    run_.rethrow_failure();
}

void basic_archive_core::keep_failure(bool input) noexcept {
    in_operation_ = false;
    failed_ = true;
    run_.keep_failure(input);
}

void basic_archive_core::refuse_after_header() noexcept {
    failed_ = true;
    run_.keep_untraced();
}

std::exception_ptr basic_archive_core::begin_close() {
    if (closed_) throw archive_exception(archive_exception::archive_closed);
    // Set before the run is closed, so a second close throws archive_closed; failed_ is set even
    // when nothing went wrong.
    closed_ = true;
    in_operation_ = false;
    failed_ = true;
    return run_.close();
}

}  // namespace kelvo::archive::detail
