#ifndef KELVO_QUIRA_ANYCHAR_PARSER_HPP
#define KELVO_QUIRA_ANYCHAR_PARSER_HPP

#include <kelvo/config.hpp>

#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// Matches any one character. Subtracting a character set from it gives the set's complement.
class anychar_parser : public parser<anychar_parser> {
public:
    template <typename ScannerT>
    match<typename ScannerT::value_t> parse(const ScannerT& scan) const {
        using value_t = typename ScannerT::value_t;
        if (scan.at_end()) return match<value_t>();
        const value_t c = *scan.first;
        ++scan.first;
        return match<value_t>(1, c);
    }
};

// The parser for any one character.
inline constexpr anychar_parser anychar_p = anychar_parser();

}  // namespace kelvo::quira

#endif
