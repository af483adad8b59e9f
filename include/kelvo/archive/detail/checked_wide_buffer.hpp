#ifndef KELVO_ARCHIVE_DETAIL_CHECKED_WIDE_BUFFER_HPP
#define KELVO_ARCHIVE_DETAIL_CHECKED_WIDE_BUFFER_HPP

#include <cstddef>

#include <kelvo/archive/detail/xml_char.hpp>

namespace kelvo::archive::detail {

// Holds the checked characters that narrow text of a few hundred bytes widens to, escaped.
class checked_wide_buffer {
public:
    // Whether the characters of [first, last) fit: each byte gives at most one character,
    // or the six of an entity.
    static bool fits(const char* first, const char* last) noexcept {
        return static_cast<std::size_t>(last - first) <= capacity / entity_length;
    }
    void put(wchar_t c) {
        if (!is_xml_char(c)) refuse_xml_char();
        buffer_[size_++] = c;
    }
    void write(const wchar_t* first, const wchar_t* last) {
        for (; first != last; ++first)
            put(*first);
    }
    const wchar_t* begin() const noexcept { return buffer_; }
    const wchar_t* end() const noexcept { return buffer_ + size_; }

private:
    static constexpr std::size_t entity_length = 6;
    static constexpr std::size_t capacity = 256 * entity_length;
    std::size_t size_ = 0;
    wchar_t buffer_[capacity];
};

}  // namespace kelvo::archive::detail

#endif
