#ifndef KELVO_QUIRA_SEQUENCE_HPP
#define KELVO_QUIRA_SEQUENCE_HPP

#include <kelvo/config.hpp>

#include <type_traits>

#include <kelvo/quira/impl/as_parser.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// Matches A, then B; the length is the sum. A failure of either is no match, and the
// position is left where the failure happened (an enclosing parser restores it).
template <typename A, typename B>
class sequence : public parser<sequence<A, B>> {
public:
    sequence(const A& a, const B& b) : left(a), right(b) {}

    template <typename ScannerT>
    match<nil_t> parse(const ScannerT& scan) const {
        const auto ma = left.parse(scan);
        if (!ma) return match<nil_t>();
        const auto mb = right.parse(scan);
        if (!mb) return match<nil_t>();
        return match<nil_t>(ma.length() + mb.length());
    }

private:
    embed_t<A> left;
    embed_t<B> right;
};

// a >> b: the sequence of a and b; a character or string operand becomes a literal.
template <typename A, typename B, typename = std::enable_if_t<impl::is_binary_operands_v<A, B>>>
sequence<impl::as_parser_t<A>, impl::as_parser_t<B>> operator>>(const A& a, const B& b) {
    return sequence<impl::as_parser_t<A>, impl::as_parser_t<B>>(
        impl::as_parser<std::decay_t<A>>::convert(a), impl::as_parser<std::decay_t<B>>::convert(b));
}

}  // namespace kelvo::quira

#endif
