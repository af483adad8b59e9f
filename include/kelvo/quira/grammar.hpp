#ifndef KELVO_QUIRA_GRAMMAR_HPP
#define KELVO_QUIRA_GRAMMAR_HPP

#include <kelvo/config.hpp>

#include <kelvo/quira/nil.hpp>

namespace kelvo::quira {

// The context a grammar is parameterised on; it carries nothing.
template <typename AttrT = nil_t>
struct parser_context {
    using attr_t = AttrT;
};

// Base of a grammar: a class that holds its rules as members, defines them in its constructor
// and parses by calling a rule. Since the rules refer to each other by address, a grammar is
// built in place and never copied or moved.
template <typename DerivedT, typename ContextT = parser_context<nil_t>>
class grammar {
public:
    using context_t = ContextT;

    grammar(const grammar&) = delete;
    grammar& operator=(const grammar&) = delete;

    const DerivedT& derived() const noexcept { return static_cast<const DerivedT&>(*this); }
    DerivedT& derived() noexcept { return static_cast<DerivedT&>(*this); }

protected:
    grammar() = default;
    ~grammar() = default;
};

}  // namespace kelvo::quira

#endif
