#ifndef KELVO_QUIRA_PARSER_HPP
#define KELVO_QUIRA_PARSER_HPP

#include <kelvo/config.hpp>

#include <type_traits>

namespace kelvo::quira {

template <typename SubjectT, typename ActionT>
class action;

// How a combinator holds an operand: by value, except for types that declare
// `embed_by_reference` (rules), which are held by reference so that they can be used before
// they are defined and can refer to themselves.
template <typename T, typename = void>
struct embed {
    using type = T;
};

template <typename T>
struct embed<T, std::void_t<typename T::embed_by_reference>> {
    using type = const T&;
};

template <typename T>
using embed_t = typename embed<T>::type;

// Base of every parser expression (static polymorphism): gives access to the derived parser
// and the subscript that attaches a semantic action.
template <typename DerivedT>
class parser {
public:
    using derived_t = DerivedT;

    const DerivedT& derived() const noexcept { return static_cast<const DerivedT&>(*this); }

    // Attaches a function object that is called with what this parser matched.
    template <typename ActionT>
    action<DerivedT, ActionT> operator[](const ActionT& actor) const {
        return action<DerivedT, ActionT>(derived(), actor);
    }

protected:
    parser() = default;
    ~parser() = default;
    parser(const parser&) = default;
    parser& operator=(const parser&) = default;
};

// True for types derived from parser<T>.
template <typename T>
inline constexpr bool is_parser_v = std::is_base_of_v<parser<T>, T>;

}  // namespace kelvo::quira

#include <kelvo/quira/action.hpp>

#endif
