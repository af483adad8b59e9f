#ifndef KELVO_ARCHIVE_DETAIL_GATHERED_OUTPUT_HPP
#define KELVO_ARCHIVE_DETAIL_GATHERED_OUTPUT_HPP

// An output archive's own buffer in front of a wide output stream: characters gather here
// and reach the stream buffer in blocks, every value (the end-of-file value included) as it
// is. Whatever the stream's exception mask, a block whose write fails leaves badbit (or
// failbit) set and throws archive_exception(stream_error) only if the mask asks for an
// exception on that failure (see suspended_exceptions.hpp); the caller's next stream check
// reports it otherwise.

#include <algorithm>
#include <cstddef>
#include <ostream>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_output.hpp>

namespace kelvo::archive::detail {

template <class OStream, std::size_t Capacity>
class KELVO_WSERIALIZATION_DECL gathered_output {
public:
    using char_type = typename OStream::char_type;
    static constexpr std::size_t capacity = Capacity;

    explicit gathered_output(OStream& stream) noexcept : stream_(stream) {}
    gathered_output(const gathered_output&) = delete;
    gathered_output& operator=(const gathered_output&) = delete;

    // How many more characters fit before the next hand-over.
    std::size_t room() const noexcept { return Capacity - used_; }

    // Output built in place: space(n) makes room for `n` (at most Capacity) more characters
    // and returns where they go; filled_to(end) marks what was written up to `end`, added(n)
    // the next `n`.
    char_type* space(std::size_t n) {
        if (room() < n) hand_over();
        return chars_ + used_;
    }
    void filled_to(const char_type* end) noexcept {
        used_ = static_cast<std::size_t>(end - chars_);
    }
    void added(std::size_t n) noexcept { used_ += n; }

    void push(char_type c) { *space(1) = c; ++used_; }
    // Gathers `n` characters; a block larger than the buffer follows what is gathered
    // straight to the stream.
    void append(const char_type* chars, std::size_t n) {
        if (n > Capacity) {
            write_after_gathered(chars, n);
            return;
        }
        std::copy(chars, chars + n, space(n));
        used_ += n;
    }

    // Hands the gathered characters to the stream; after a failed write they are dropped.
    void hand_over();
    // Hands them to `write(first, last)` instead, for a writer that reaches the stream its
    // own way; the buffer is empty from the call on.
    template <class Write>
    void hand_over_by(Write write) {
        if (used_ == 0) return;
        const std::size_t n = used_;
        used_ = 0;
        write(static_cast<const char_type*>(chars_), chars_ + n);
    }
    // Drops the gathered characters.
    void drop() noexcept { used_ = 0; }

    // `n` characters to the stream now, not gathered.
    void write(const char_type* chars, std::size_t n);

private:
    // The gathered characters, then `n` more.
    void write_after_gathered(const char_type* chars, std::size_t n);

    OStream& stream_;
    std::size_t used_ = 0;
    char_type chars_[Capacity];
};

// Defined outside the class and, for the archives' own buffer, compiled once in the library:
// the hand-over is the rare path of every small write that gathers, and is not worth a copy
// inlined at each.
template <class OStream, std::size_t Capacity>
void gathered_output<OStream, Capacity>::write_after_gathered(const char_type* chars,
                                                             std::size_t n) {
    hand_over();
    write(chars, n);
}

template <class OStream, std::size_t Capacity>
void gathered_output<OStream, Capacity>::hand_over() {
    if (used_ == 0) return;
    const std::size_t n = used_;
    used_ = 0;
    write(chars_, n);
}

template <class OStream, std::size_t Capacity>
void gathered_output<OStream, Capacity>::write(const char_type* chars, std::size_t n) {
    suspended_exceptions<OStream> suspended(stream_);
    write_wide_block(stream_, chars, n);
    suspended.finish();
}

// The binary and text archives' buffer.
extern template class KELVO_WSERIALIZATION_DECL gathered_output<std::wostream, 1024>;

}  // namespace kelvo::archive::detail

#endif
