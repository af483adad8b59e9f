#ifndef KELVO_QUIRA_STRLIT_HPP
#define KELVO_QUIRA_STRLIT_HPP

#include <kelvo/config.hpp>

#include <string>

#include <kelvo/quira/impl/char_cast.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// Matches a fixed sequence of characters. On a mismatch the characters matched so far stay
// consumed; an enclosing alternative, repetition or optional restores the position. Characters
// compare by their whole values, as in chlit.
template <typename IteratorT>
class strlit : public parser<strlit<IteratorT>> {
public:
    strlit(IteratorT first_, IteratorT last_) noexcept : first(first_), last(last_) {}

    template <typename ScannerT>
    match<nil_t> parse(const ScannerT& scan) const {
        std::ptrdiff_t length = 0;
        for (IteratorT it = first; it != last; ++it, ++length) {
            if (scan.at_end() || !impl::same_character(*scan.first, *it)) {
                return match<nil_t>();
            }
            ++scan.first;
        }
        return match<nil_t>(length);
    }

private:
    IteratorT first;
    IteratorT last;
};

// The literal parser for a null-terminated string; the string must outlive the parser.
template <typename CharT>
strlit<const CharT*> str_p(const CharT* s) noexcept {
    return strlit<const CharT*>(s, s + std::char_traits<CharT>::length(s));
}

}  // namespace kelvo::quira

#endif
