#ifndef KELVO_QUIRA_ACTION_HPP
#define KELVO_QUIRA_ACTION_HPP

#include <kelvo/config.hpp>

#include <type_traits>

#include <kelvo/quira/match.hpp>
#include <kelvo/quira/nil.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

// A parser with a semantic action: after the subject matches, the function object is called
// with the subject's value if it has one (a character, a number), otherwise with the two
// iterators around the text the subject consumed. The action is not called on a failure.
template <typename SubjectT, typename ActionT>
class action : public parser<action<SubjectT, ActionT>> {
public:
    action(const SubjectT& subject_, const ActionT& actor_) : subject(subject_), actor(actor_) {}

    template <typename ScannerT>
    auto parse(const ScannerT& scan) const {
        const typename ScannerT::iterator_t start = scan.first;
        auto hit = subject.parse(scan);
        using attribute_t = typename match_attribute<decltype(hit)>::type;
        if (hit) {
            if constexpr (std::is_same_v<attribute_t, nil_t>) {
                actor(start, static_cast<const typename ScannerT::iterator_t&>(scan.first));
            } else {
                actor(hit.value());
            }
        }
        return hit;
    }

private:
    embed_t<SubjectT> subject;
    ActionT actor;
};

}  // namespace kelvo::quira

#endif
