#ifndef KELVO_ARCHIVE_ITERATORS_WCHAR_FROM_MB_HPP
#define KELVO_ARCHIVE_ITERATORS_WCHAR_FROM_MB_HPP

#include <kelvo/config.hpp>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>

#include <kelvo/archive/detail/input_iterator_facade.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>

namespace kelvo::archive::iterators {

// Turns narrow multibyte text, in the current global locale, into wide characters. It knows
// the end of its input and never gathers bytes past it.
template <class Base>
class wchar_from_mb : public archive::detail::input_iterator_facade<wchar_from_mb<Base>, wchar_t> {
public:
    wchar_from_mb(Base base, Base end)
        : m_base(base), m_end(end), m_ascii_identity(ascii_is_identity()) {}

    // Whether, in the current C locale, every byte 0x01-0x7F is the wide character of the
    // same value and carries no shift state, so that it needs no call to mbtowc. True for
    // the encodings the C library names "UTF-8" and "ANSI_X3.4-1968" (the "C" locale);
    // other encodings convert every byte through the library.
    static bool ascii_is_identity() noexcept {
        const char* const codeset = nl_langinfo(CODESET);
        if (codeset == nullptr) return false;
        // This runs once per string written; the C library keeps the data of a locale it
        // has loaded for the life of the process, so the same name string means the same
        // answer, and the comparison is made once per locale and thread.
        thread_local const char* last_codeset = nullptr;
        thread_local bool last_answer = false;
        if (codeset != last_codeset) {
            last_answer =
                std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
            last_codeset = codeset;
        }
        return last_answer;
    }

    wchar_t operator*() const {
        if (!m_ready) {
            m_current = drain();
            m_ready = true;
        }
        return m_current;
    }

    wchar_from_mb& operator++() {
        if (!m_ready) drain();
        m_ready = false;
        ++m_base;
        return *this;
    }

    friend bool operator==(const wchar_from_mb& a, const wchar_from_mb& b) {
        return a.m_base == b.m_base;
    }

    // Gathers the bytes of the next character and converts it, leaving the base on its last
    // byte. A sequence that is invalid, incomplete at the end of input, or the zero byte
    // throws dataflow_exception(invalid_multibyte_conversion).
    wchar_t drain() const {
        if (m_ascii_identity) {
            const auto byte = static_cast<unsigned char>(*m_base);
            if (byte != 0 && byte < 0x80) return static_cast<wchar_t>(byte);
        }
        char buffer[MB_LEN_MAX];
        const auto limit = static_cast<std::size_t>(MB_CUR_MAX);
        std::size_t n = 1;
        buffer[0] = static_cast<char>(*m_base);
        while (n < limit && std::mblen(buffer, n) == -1) {
            Base next = m_base;
            ++next;
            if (next == m_end) break;
            m_base = next;
            buffer[n++] = static_cast<char>(*m_base);
        }
        wchar_t wc = 0;
        if (std::mbtowc(&wc, buffer, n) < 1) {
            // Leave no half-read shift state behind for the next conversion.
            std::mblen(nullptr, 0);
            std::mbtowc(nullptr, nullptr, 0);
            throw dataflow_exception(dataflow_exception::invalid_multibyte_conversion);
        }
        return wc;
    }

private:
    mutable Base m_base;
    Base m_end;
    mutable wchar_t m_current = 0;
    mutable bool m_ready = false;
    // Decided once, when the iterator is made, not per character.
    bool m_ascii_identity;
};

}  // namespace kelvo::archive::iterators

#endif
