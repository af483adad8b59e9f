#ifndef KELVO_ARCHIVE_DETAIL_GATHERED_WRITER_HPP
#define KELVO_ARCHIVE_DETAIL_GATHERED_WRITER_HPP

// The character-writer interface of xml_wide_writer (put, write, write_ascii, finish) over
// an archive's gathered output: the characters are added to it, and reach the stream when
// it hands them over.

#include <algorithm>
#include <cstddef>

namespace kelvo::archive::detail {

template <class Gathered>
class gathered_writer {
public:
    using char_type = typename Gathered::char_type;

    explicit gathered_writer(Gathered& out) noexcept : out_(out) {}

    void put(char_type c) { out_.push(c); }
    // Added a buffer's room at a time.
    void write(const char_type* first, const char_type* last) {
        while (first != last) {
            char_type* const at = out_.space(1);
            const auto n = std::min(static_cast<std::size_t>(last - first), out_.room());
            out_.filled_to(std::copy_n(first, n, at));
            first += n;
        }
    }
    // ASCII bytes as the characters of the same values.
    void write_ascii(const char* first, const char* last) {
        while (first != last) {
            char_type* at = out_.space(1);
            const auto n = std::min(static_cast<std::size_t>(last - first), out_.room());
            for (const char* const end = first + n; first != end; ++first)
                *at++ = static_cast<char_type>(*first);
            out_.filled_to(at);
        }
    }
    void finish() noexcept {}

private:
    Gathered& out_;
};

}  // namespace kelvo::archive::detail

#endif
