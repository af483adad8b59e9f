#ifndef KELVO_QUIRA_CHLIT_HPP
#define KELVO_QUIRA_CHLIT_HPP

#include <kelvo/config.hpp>

#include <kelvo/quira/impl/char_cast.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// Matches one given character; its value is the character matched. The input character and the
// literal compare by the whole values they stand for, so a narrow literal never matches a wide
// character by its low byte, and a narrow literal above 0x7F stands for U+0080 to U+00FF.
template <typename CharT>
class chlit : public parser<chlit<CharT>> {
public:
    explicit chlit(CharT c) noexcept : ch(c) {}

    template <typename ScannerT>
    match<typename ScannerT::value_t> parse(const ScannerT& scan) const {
        using value_t = typename ScannerT::value_t;
        if (!scan.at_end()) {
            const value_t c = *scan.first;
            if (impl::same_character(c, ch)) {
                ++scan.first;
                return match<value_t>(1, c);
            }
        }
        return match<value_t>();
    }

private:
    CharT ch;
};

// The literal parser for one character.
template <typename CharT>
chlit<CharT> ch_p(CharT c) noexcept {
    return chlit<CharT>(c);
}

}  // namespace kelvo::quira

#endif
