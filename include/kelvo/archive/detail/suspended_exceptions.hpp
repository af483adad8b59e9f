#ifndef KELVO_ARCHIVE_DETAIL_SUSPENDED_EXCEPTIONS_HPP
#define KELVO_ARCHIVE_DETAIL_SUSPENDED_EXCEPTIONS_HPP

#include <ios>
#include <utility>

#include <kelvo/archive/archive_exception.hpp>

namespace kelvo::archive::detail {

// Sets `bits` on the stream for a failure the caller reports with the library's own
// exception, which an exception mask must not replace: the stream's exception, thrown once
// the bits are set, is dropped (it may be a failure of another ABI than the one named here).
template <class Stream>
void set_state_quietly(Stream& stream, std::ios_base::iostate bits) noexcept {
    try {
        stream.setstate(bits);
    } catch (...) {
    }
}

// Clears a stream's exception mask for the length of one archive operation and puts the
// caller's mask back when it goes. A stream with eofbit or failbit in its mask would
// otherwise throw in the middle of a valid item (at the end of the last number, or where a
// read stops at a character whose value is the end-of-file mark and resumes), and a failing
// one would throw the stream's own exception past the archive's checks. Inside, the
// operation sees a stream that never throws and reports every failure with the library's
// exceptions.
template <class Stream>
class suspended_exceptions {
public:
    explicit suspended_exceptions(Stream& stream) : stream_(stream), mask_(stream.exceptions()) {
        if (mask_ != std::ios_base::goodbit) stream_.exceptions(std::ios_base::goodbit);
    }
    suspended_exceptions(const suspended_exceptions&) = delete;
    suspended_exceptions& operator=(const suspended_exceptions&) = delete;
    ~suspended_exceptions() { restore(); }

    // Puts the mask back now. If the operation left the stream failed and the mask asks for
    // an exception on that, throws archive_exception(stream_error) in place of the stream's
    // own exception, at the call that failed.
    void finish() {
        const std::ios_base::iostate asked =
            mask_ & (std::ios_base::failbit | std::ios_base::badbit);
        restore();
        if ((stream_.rdstate() & asked) != 0) {
            throw archive_exception(archive_exception::stream_error);
        }
    }

private:
    void restore() noexcept {
        if (mask_ == std::ios_base::goodbit) return;
        const std::ios_base::iostate mask = std::exchange(mask_, std::ios_base::goodbit);
        // Setting a mask that matches the stream's state throws, with the mask already set:
        // eofbit after the last item of a valid archive must not make it an error.
        try {
            stream_.exceptions(mask);
        } catch (...) {
        }
    }

    Stream& stream_;
    std::ios_base::iostate mask_;
};

}  // namespace kelvo::archive::detail

#endif
