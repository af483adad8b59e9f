#ifndef KELVO_QUIRA_POSITIVE_HPP
#define KELVO_QUIRA_POSITIVE_HPP

#include <kelvo/config.hpp>

#include <kelvo/quira/kleene_star.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// One or more repetitions of the subject, greedy, without backtracking. As with kleene_star,
// a repetition that consumes nothing ends the loop.
template <typename SubjectT>
class positive : public parser<positive<SubjectT>> {
public:
    explicit positive(const SubjectT& s) : subject(s) {}

    template <typename ScannerT>
    match<nil_t> parse(const ScannerT& scan) const {
        const auto first_hit = subject.parse(scan);
        if (!first_hit) return match<nil_t>();
        if (first_hit.length() == 0) return match<nil_t>(0);
        return match<nil_t>(first_hit.length() + impl::repeat(subject, scan));
    }

private:
    embed_t<SubjectT> subject;
};

// +s: one or more repetitions of s.
template <typename SubjectT>
positive<SubjectT> operator+(const parser<SubjectT>& s) {
    return positive<SubjectT>(s.derived());
}

}  // namespace kelvo::quira

#endif
