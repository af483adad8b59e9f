#ifndef KELVO_QUIRA_OPTIONAL_HPP
#define KELVO_QUIRA_OPTIONAL_HPP

#include <kelvo/config.hpp>

#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// The subject or nothing: the subject's length if it matches, otherwise a match of length 0
// at the starting position.
template <typename SubjectT>
class optional : public parser<optional<SubjectT>> {
public:
    explicit optional(const SubjectT& s) : subject(s) {}

    template <typename ScannerT>
    match<nil_t> parse(const ScannerT& scan) const {
        const typename ScannerT::iterator_t save = scan.first;
        const auto hit = subject.parse(scan);
        if (hit) return match<nil_t>(hit.length());
        scan.first = save;
        return match<nil_t>(0);
    }

private:
    embed_t<SubjectT> subject;
};

// !s: s or nothing.
template <typename SubjectT>
optional<SubjectT> operator!(const parser<SubjectT>& s) {
    return optional<SubjectT>(s.derived());
}

}  // namespace kelvo::quira

#endif
