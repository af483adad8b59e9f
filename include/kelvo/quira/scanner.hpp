#ifndef KELVO_QUIRA_SCANNER_HPP
#define KELVO_QUIRA_SCANNER_HPP

#include <iterator>
#include <string>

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
template <typename IteratorT = std::wstring::iterator, typename PoliciesT = scanner_policies<>>
class scanner : public PoliciesT {
public:
    using iterator_t = IteratorT;
    using value_t = typename std::iterator_traits<IteratorT>::value_type;
    using policies_t = PoliciesT;

    scanner(IteratorT& first_, IteratorT last_) : first(first_), last(last_) {}

    bool at_end() const { return first == last; }

    IteratorT& first;
    const IteratorT last;
};

}  // namespace kelvo::quira

#endif
