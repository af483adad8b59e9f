// Snippets for the compile-fail tests of the parsing kernel's rules: each test defines one
// KELVO_CASE_<name>. The valid forms must compile. Every other case uses a temporary rule,
// which would leave a rule or an expression referring to a destroyed object, and must fail on
// one of the deleted overloads.
#include <kelvo/quira/quira.hpp>

#include <string>
#include <utility>

namespace {

using namespace kelvo::quira;
using rule_t = rule<scanner<std::wstring::iterator>>;

[[maybe_unused]] void use_rules() {
    rule_t r;
    rule_t named;
    [[maybe_unused]] const rule_t& const_named = named;
    [[maybe_unused]] const auto action = [](auto, auto) {};
#if defined(KELVO_CASE_valid_forms)
    r = named;
    r = const_named;
    r = named >> L'a';
    r = L'a' >> named;
    r = named >> const_named;
    r = named | L'a';
    r = L'a' | named;
    r = named | const_named;
    r = *named;
    r = +named;
    r = !named;
    r = named[action];
    r = (named >> named)[action];
    r = str_p(L"ab") >> *(chset_p(L"a-z") | named) >> !(L'x' >> const_named);
    r = chset_p(L"a-z");
#elif defined(KELVO_CASE_assign_temporary)
    r = rule_t();
#elif defined(KELVO_CASE_assign_moved)
    r = std::move(named);
#elif defined(KELVO_CASE_sequence_left)
    r = rule_t() >> L'a';
#elif defined(KELVO_CASE_sequence_right)
    r = named >> rule_t();
#elif defined(KELVO_CASE_sequence_right_of_character)
    r = L'a' >> rule_t();
#elif defined(KELVO_CASE_sequence_both)
    r = rule_t() >> rule_t();
#elif defined(KELVO_CASE_alternative_left)
    r = rule_t() | named;
#elif defined(KELVO_CASE_alternative_right)
    r = L'a' | rule_t();
#elif defined(KELVO_CASE_alternative_both)
    r = rule_t() | rule_t();
#elif defined(KELVO_CASE_kleene_star)
    r = *rule_t();
#elif defined(KELVO_CASE_positive)
    r = +rule_t();
#elif defined(KELVO_CASE_optional)
    r = !std::move(named);
#elif defined(KELVO_CASE_action)
    r = rule_t()[action];
#elif defined(KELVO_CASE_nested_operand)
    r = L'(' >> (named | rule_t()) >> L')';
#else
#error "no case selected"
#endif
}

}  // namespace

int main() {}
