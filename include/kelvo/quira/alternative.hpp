#ifndef KELVO_QUIRA_ALTERNATIVE_HPP
#define KELVO_QUIRA_ALTERNATIVE_HPP

#include <kelvo/config.hpp>

#include <type_traits>

#include <kelvo/quira/impl/as_parser.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// Ordered choice: the result of A if A matches (B is not tried), otherwise B's result from
// the starting position.
template <typename A, typename B>
class alternative : public parser<alternative<A, B>> {
public:
    alternative(const A& a, const B& b) : left(a), right(b) {}

    template <typename ScannerT>
    match<nil_t> parse(const ScannerT& scan) const {
        const typename ScannerT::iterator_t save = scan.first;
        const auto ma = left.parse(scan);
        if (ma) return match<nil_t>(ma.length());
        scan.first = save;
        return match<nil_t>(right.parse(scan).length());
    }

private:
    embed_t<A> left;
    embed_t<B> right;
};

// a | b: the ordered alternative of a and b; a character or string operand becomes a
// literal. (Two character sets, or a set and a character, unite instead: see chset.hpp.)
template <typename A, typename B, typename = std::enable_if_t<impl::is_binary_operands_v<A, B>>>
alternative<impl::as_parser_t<A>, impl::as_parser_t<B>> operator|(const A& a, const B& b) {
    return alternative<impl::as_parser_t<A>, impl::as_parser_t<B>>(
        impl::as_parser<std::decay_t<A>>::convert(a), impl::as_parser<std::decay_t<B>>::convert(b));
}

}  // namespace kelvo::quira

#endif
