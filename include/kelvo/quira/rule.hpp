#ifndef KELVO_QUIRA_RULE_HPP
#define KELVO_QUIRA_RULE_HPP

#include <memory>

#include <kelvo/quira/match.hpp>
#include <kelvo/quira/nil.hpp>
#include <kelvo/quira/parser.hpp>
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
// definition never matches. Rules are neither copied nor moved.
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

    // The definition's parse; no match without a definition.
    match<nil_t> parse(const ScannerT& scan) const {
        if (!definition) return match<nil_t>();
        return definition->do_parse_virtual(scan);
    }

    bool has_definition() const noexcept { return definition != nullptr; }

private:
    std::unique_ptr<impl::abstract_parser<ScannerT, nil_t>> definition;
};

}  // namespace kelvo::quira

#endif
