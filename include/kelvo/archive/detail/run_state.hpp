#ifndef KELVO_ARCHIVE_DETAIL_RUN_STATE_HPP
#define KELVO_ARCHIVE_DETAIL_RUN_STATE_HPP

#include <exception>
#include <ios>

namespace kelvo::archive::detail {

// What an archive keeps of a run as a whole, the same for saving and loading: the stream a
// failure's position is read from, and the exception that ended the run. (How deep it nests is
// kept inline in the bases: see nesting_guard.)
class run_state {
public:
    void note_stream(std::basic_ios<wchar_t>& stream, bool lines) noexcept {
        stream_ = &stream;
        stream_lines_ = lines;
    }

    // Called from the handler of the exception leaving a top-level operation: keeps it and
    // completes its trace with where the stream stands.
    void keep_failure(bool input) noexcept;
    // Keeps the exception being handled as it is, its trace untouched.
    void keep_untraced() noexcept { failure_ = std::current_exception(); }
    [[noreturn]] void rethrow_failure() const { std::rethrow_exception(failure_); }
    // Ends the run at the archive's close(): from now on rethrow_failure throws
    // archive_exception(archive_closed). Returns the exception that ended the run before, or
    // null.
    std::exception_ptr close() noexcept;

private:
    std::basic_ios<wchar_t>* stream_ = nullptr;
    bool stream_lines_ = false;
    std::exception_ptr failure_;
};

}  // namespace kelvo::archive::detail

#endif
