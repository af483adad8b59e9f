#ifndef KELVO_QUIRA_SCANNER_HPP
#define KELVO_QUIRA_SCANNER_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <iterator>
#include <string>

#include <kelvo/quira/impl/rule_nesting.hpp>

namespace kelvo::quira {

// Policies of the scanner. The kernel uses only the defaults: plain iteration without
// skipping, plain matches and direct calls of semantic actions.
struct iteration_policy {};
struct match_policy {};
struct action_policy {};

// The bundle of policies a scanner is parameterised on.
template <typename IterationPolicyT = iteration_policy, typename MatchPolicyT = match_policy,
          typename ActionPolicyT = action_policy>
struct scanner_policies : IterationPolicyT, MatchPolicyT, ActionPolicyT {};

// Walks the input between two iterators. `first` refers to the caller's own iterator, so
// the caller sees how far a parse got; parsers move it and restore it by copying.
//
// The scanner also keeps the rule invocations of its parse, which stops with recursion_error
// when they nest deeper than the nesting limit or when a rule is entered again where it is
// already running (see rule). The state belongs to this scanner alone, so separate parses,
// on one thread or on several, never see each other's.
template <typename IteratorT = std::wstring::iterator, typename PoliciesT = scanner_policies<>>
class scanner : public PoliciesT {
public:
    using iterator_t = IteratorT;
    using value_t = typename std::iterator_traits<IteratorT>::value_type;
    using policies_t = PoliciesT;

    // How many rule invocations may run inside one another. Each level costs the stack
    // frames of a rule call and of the combinators between it and the next rule; measured
    // for rules that reach the next one through three to five combinators: about 0.1 KB per
    // level in an optimised build, 0.4 KB in a debug build, and 1.2 KB (GCC 12) to 1.9 KB
    // (clang 14) in a debug build with the address sanitizer. So 1000 levels take at most
    // about 2 MB even there, a quarter of the usual 8 MB main-thread stack, which leaves room
    // for rules whose recursion passes through longer expressions and for the program around
    // the parse; an optimised build needs some 100 KB, which fits most thread stacks. The
    // rules of the XML grammar nest a few levels only.
    //
    // To adjust it, pass another limit to the constructor: a larger one for deeply nested
    // input on a stack that is big enough for it, a smaller one on a thread with a small
    // stack.
    static constexpr std::size_t default_nesting_limit = 1000;

    scanner(IteratorT& first_, IteratorT last_, std::size_t nesting_limit_ = default_nesting_limit)
        : first(first_), last(last_), rules(nesting_limit_) {}

    bool at_end() const { return first == last; }

    std::size_t nesting_limit() const noexcept { return rules.limit; }

    IteratorT& first;
    const IteratorT last;

    // The rule invocations running on this scanner; kept by rule::parse.
    mutable impl::rule_nesting<IteratorT> rules;
};

}  // namespace kelvo::quira

#endif
