#ifndef KELVO_QUIRA_RULE_HPP
#define KELVO_QUIRA_RULE_HPP

#include <kelvo/config.hpp>

#include <memory>

#include <kelvo/quira/action.hpp>
#include <kelvo/quira/impl/rule_nesting.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/nil.hpp>
#include <kelvo/quira/parser.hpp>
#include <kelvo/quira/recursion_error.hpp>
#include <kelvo/quira/scanner.hpp>

namespace kelvo::quira {

namespace impl {

// The interface of every rule definition: one virtual parse on the rule's scanner type.
template <typename ScannerT, typename AttrT>
class abstract_parser {
public:
    abstract_parser() = default;
    abstract_parser(const abstract_parser&) = delete;
    abstract_parser& operator=(const abstract_parser&) = delete;
    virtual ~abstract_parser() = default;

    virtual match<AttrT> do_parse_virtual(const ScannerT& scan) const = 0;

    // A new definition holding a copy of this one's expression.
    virtual std::unique_ptr<abstract_parser> clone() const = 0;
};

// A rule definition holding one parser expression (rules inside it by reference).
template <typename ParserT, typename ScannerT, typename AttrT>
class concrete_parser final : public abstract_parser<ScannerT, AttrT> {
public:
    explicit concrete_parser(const ParserT& p_) : p(p_) {}

    // Runs the expression and keeps only its length.
    match<AttrT> do_parse_virtual(const ScannerT& scan) const override {
        return match<AttrT>(p.parse(scan).length());
    }

    std::unique_ptr<abstract_parser<ScannerT, AttrT>> clone() const override {
        return std::make_unique<concrete_parser>(p);
    }

private:
    embed_t<ParserT> p;
};

}  // namespace impl

// A named parser of any expression type behind one virtual call. Expressions hold a rule by
// reference, so rules may refer to each other and to themselves, and may be used before they
// are defined; a rule must outlive every expression that refers to it. A rule without a
// definition never matches. Rules are neither copied nor moved, and a temporary rule cannot
// be assigned or used in an expression (those overloads are deleted): what referred to it
// would outlive it.
//
// Recursion is bounded. A parse throws recursion_error when its rule invocations nest deeper
// than the scanner's nesting limit (scanner::default_nesting_limit, 1000, unless the scanner
// was constructed with another; scanner.hpp gives the stack cost per level, the reasons for
// the default and how to choose another), or when a rule is entered again at the position where it
// is already running, which would otherwise recurse until the stack is exhausted (left recursion,
// or a loop through rules that can match empty input). Each rule call keeps one frame on its own
// stack and a counter in the scanner; it allocates nothing and touches no state shared with other
// parses.
template <typename ScannerT = scanner<>, typename ContextT = nil_t, typename TagT = nil_t>
class rule : public parser<rule<ScannerT, ContextT, TagT>> {
public:
    using embed_by_reference = void;
    using scanner_t = ScannerT;

    // A rule without a definition.
    rule() = default;
    rule(const rule&) = delete;
    ~rule() = default;

    // Installs a copy of p as the definition, then deletes the previous one.
    template <typename ParserT>
    rule& operator=(const parser<ParserT>& p) {
        definition = std::make_unique<impl::concrete_parser<ParserT, ScannerT, nil_t>>(p.derived());
        return *this;
    }

    // Makes this rule parse as the other rule does, now and after the other is redefined.
    // Assigning a rule to itself keeps its definition.
    rule& operator=(const rule& other) {
        if (&other == this) return *this;
        definition = std::make_unique<impl::concrete_parser<rule, ScannerT, nil_t>>(other);
        return *this;
    }

    // A temporary rule would be gone before this one parses.
    rule& operator=(const rule&&) = delete;

    // Attaches a semantic action (see parser); not to a temporary rule.
    template <typename ActionT>
    action<rule, ActionT> operator[](const ActionT& actor) const& {
        return action<rule, ActionT>(*this, actor);
    }
    template <typename ActionT>
    void operator[](const ActionT&) const&& = delete;

    // The definition's parse; no match without a definition. Throws recursion_error as
    // described above.
    match<nil_t> parse(const ScannerT& scan) const {
        if (!definition) return match<nil_t>();
        const impl::rule_entry<typename ScannerT::iterator_t> entry(scan.rules, this, scan.first);
        return definition->do_parse_virtual(scan);
    }

    bool has_definition() const noexcept { return definition != nullptr; }

private:
    std::unique_ptr<impl::abstract_parser<ScannerT, nil_t>> definition;
};

// Combinators hold a rule by reference, so a temporary rule as an operand would leave the
// expression referring to a destroyed rule. These overloads are chosen for such operands and
// make them a compile error; named rules bind to the combinators' own operators.
template <typename S, typename C, typename T>
void operator*(const rule<S, C, T>&&) = delete;
template <typename S, typename C, typename T>
void operator+(const rule<S, C, T>&&) = delete;
template <typename S, typename C, typename T>
void operator!(const rule<S, C, T>&&) = delete;

template <typename S, typename C, typename T, typename B>
void operator>>(const rule<S, C, T>&&, const B&) = delete;
template <typename A, typename S, typename C, typename T>
void operator>>(const A&, const rule<S, C, T>&&) = delete;
template <typename S1, typename C1, typename T1, typename S2, typename C2, typename T2>
void operator>>(const rule<S1, C1, T1>&&, const rule<S2, C2, T2>&&) = delete;

template <typename S, typename C, typename T, typename B>
void operator|(const rule<S, C, T>&&, const B&) = delete;
template <typename A, typename S, typename C, typename T>
void operator|(const A&, const rule<S, C, T>&&) = delete;
template <typename S1, typename C1, typename T1, typename S2, typename C2, typename T2>
void operator|(const rule<S1, C1, T1>&&, const rule<S2, C2, T2>&&) = delete;

}  // namespace kelvo::quira

#endif
