#ifndef KELVO_QUIRA_KLEENE_STAR_HPP
#define KELVO_QUIRA_KLEENE_STAR_HPP

#include <kelvo/config.hpp>

#include <type_traits>

#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

namespace impl {

// Repeats the subject while it matches and adds up the lengths. A failed attempt is undone.
// A match that consumed nothing ends the repetition: the subject would match there again
// and again, so repeating it could never end.
template <typename SubjectT, typename ScannerT>
std::ptrdiff_t repeat(const SubjectT& subject, const ScannerT& scan) {
    std::ptrdiff_t total = 0;
    for (;;) {
        const typename ScannerT::iterator_t save = scan.first;
        const auto hit = subject.parse(scan);
        if (!hit) {
            scan.first = save;
            return total;
        }
        if (hit.length() == 0) return total;
        total += hit.length();
    }
}

}  // namespace impl

// Zero or more repetitions of the subject, greedy, without backtracking; always matches.
template <typename SubjectT>
class kleene_star : public parser<kleene_star<SubjectT>> {
public:
    explicit kleene_star(const SubjectT& s) : subject(s) {}

    template <typename ScannerT>
    match<nil_t> parse(const ScannerT& scan) const {
        return match<nil_t>(impl::repeat(subject, scan));
    }

private:
    embed_t<SubjectT> subject;
};

// *s: zero or more repetitions of s.
template <typename SubjectT>
kleene_star<SubjectT> operator*(const parser<SubjectT>& s) {
    return kleene_star<SubjectT>(s.derived());
}

}  // namespace kelvo::quira

#endif
