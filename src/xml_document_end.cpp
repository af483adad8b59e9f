#include <kelvo/archive/detail/xml_document_end.hpp>

#include <kelvo/archive/detail/xml_char.hpp>

namespace kelvo::archive::detail {

namespace {

using traits = std::wstreambuf::traits_type;

// One character at a time from the buffer. A character whose value is the end-of-file mark
// (no XML character) is told from the end of the input by what the buffer still holds.
class misc_reader {
public:
    explicit misc_reader(std::wstreambuf& buffer) : buffer_(buffer) {}

    bool at_end() {
        return traits::eq_int_type(buffer_.sgetc(), traits::eof()) && buffer_.in_avail() <= 0;
    }
    // The next character, consumed; false at the end of the input.
    bool next(wchar_t& c) {
        if (at_end()) return false;
        c = traits::to_char_type(buffer_.sbumpc());
        return true;
    }
    // Whether the next character is `c`, consuming it if so.
    bool take(wchar_t c) {
        const auto i = buffer_.sgetc();
        if (traits::eq_int_type(i, traits::eof()) || traits::to_char_type(i) != c) return false;
        buffer_.sbumpc();
        return true;
    }

private:
    std::wstreambuf& buffer_;
};

constexpr bool is_space(wchar_t c) noexcept {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

bool is_ascii_letter(wchar_t c) noexcept {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// The characters of a name: ASCII letters, '_' and ':' anywhere, digits, '-' and '.' after
// the first; any XML character outside ASCII.
bool is_name_char(wchar_t c, bool first) noexcept {
    if (static_cast<unsigned long>(c) >= 0x80u) return is_xml_char(c);
    if (is_ascii_letter(c) || c == L'_' || c == L':') return true;
    return !first && ((c >= L'0' && c <= L'9') || c == L'-' || c == L'.');
}

// After "<!--": characters up to "-->", no "--" before it.
bool comment_rest(misc_reader& in) {
    wchar_t previous = 0;
    wchar_t c = 0;
    while (in.next(c)) {
        if (!is_xml_char(c)) return false;
        if (previous == L'-' && c == L'-') return in.take(L'>');
        previous = c;
    }
    return false;
}

// After "<?": a target that is a name other than "xml" in any case, then "?>", or white
// space and characters up to the first "?>".
bool processing_instruction_rest(misc_reader& in) {
    wchar_t target[3] = {};
    std::size_t length = 0;
    wchar_t c = 0;
    while (in.next(c) && is_name_char(c, length == 0)) {
        if (length < 3) target[length] = c;
        ++length;
    }
    if (length == 0) return false;
    const bool reserved = length == 3 && (target[0] | 0x20) == L'x' && (target[1] | 0x20) == L'm' &&
                          (target[2] | 0x20) == L'l';
    if (reserved) return false;
    if (c == L'?') return in.take(L'>');
    if (!is_space(c)) return false;
    wchar_t previous = 0;
    while (in.next(c)) {
        if (!is_xml_char(c)) return false;
        if (previous == L'?' && c == L'>') return true;
        previous = c;
    }
    return false;
}

}  // namespace

bool only_misc_left(std::wstreambuf& buffer) noexcept {
    try {
        misc_reader in(buffer);
        for (;;) {
            if (in.at_end()) return true;
            wchar_t c = 0;
            if (!in.next(c)) return false;
            if (is_space(c)) continue;
            if (c != L'<') return false;
            if (in.take(L'?')) {
                if (!processing_instruction_rest(in)) return false;
            } else if (in.take(L'!') && in.take(L'-') && in.take(L'-')) {
                if (!comment_rest(in)) return false;
            } else {
                return false;
            }
        }
    } catch (...) {
        return false;
    }
}

}  // namespace kelvo::archive::detail
