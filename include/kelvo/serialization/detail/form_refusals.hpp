/*
 * Turns a form choice that cannot be made into a compile error with a message fitted to the case.
 * Each function template holds static_asserts on sizeof(T) == 0, a condition that depends on T and
 * is false for a complete type, so defining the template is harmless and instantiating it with a
 * failing case stops the build. The calling code decides that a refusal is due and passes what it
 * found as template arguments; the if constexpr chains here only pick the wording. A call with
 * arguments that match no branch compiles to an empty function, so the caller must pass a real
 * conflict.
 */
#ifndef KELVO_SERIALIZATION_DETAIL_FORM_REFUSALS_HPP
#define KELVO_SERIALIZATION_DETAIL_FORM_REFUSALS_HPP

#include <kelvo/serialization/form.hpp>

namespace kelvo::serialization::detail {

// The compile-time refusals of a class whose form is not clear, each one static_assert whose
// message names what was found. T is the class (the diagnostic shows it).

#define KELVO_FORMS_ADVICE                                                     \
    ": keep one, or state the one to use with KELVO_CLASS_FORM(T, form) (see " \
    "kelvo/serialization/form.hpp)"
// One link of the chain in more_than_one_form. It starts with else, so it can stand only after an
// if constexpr, and it reads the template parameters T, A, B and Inherited by name from the
// function around it. A static_assert message has to be a string literal, so the note about a base
// class cannot be chosen by an expression: the two branches repeat the assertion, and adjacent
// literals join into one message. KELVO_FORMS_ADVICE is expanded at each use, so it must stay
// defined until the last one.
#define KELVO_FORMS_PAIR(first, second, names)                                                    \
    else if constexpr (A == form::first && B == form::second) {                                   \
        if constexpr (Inherited)                                                                  \
            static_assert(                                                                        \
                sizeof(T) == 0,                                                                   \
                "kelvo: this class has more than one serialization form: " names                  \
                " (a member form among them is inherited from a base class)" KELVO_FORMS_ADVICE); \
        else                                                                                      \
            static_assert(sizeof(T) == 0,                                                         \
                          "kelvo: this class has more than one "                                  \
                          "serialization form: " names KELVO_FORMS_ADVICE);                       \
    }

// A, B: the first two forms found (in the order of form); Inherited: whether a member form
// among them comes from a base class.
template <class T, form A, form B, bool Inherited>
void more_than_one_form() {
    // An empty branch for the first macro's else to attach to; every row below then has the same
    // shape and can be moved or added freely.
    if constexpr (false) {
    }
    // The rows cover the 15 unordered pairs of six forms, each only with the earlier form first.
    // nth_form walks the forms in this order, so nth_form(bits, 0) and nth_form(bits, 1) give a
    // matching pair: member_split and free_split reach "member save/load and free save/load".
    // Swapped arguments, or automatic as B, would match no row. With three forms present, only the
    // first two are named.
    KELVO_FORMS_PAIR(member_serialize, member_split, "member serialize and member save/load")
    KELVO_FORMS_PAIR(member_serialize, member_minimal,
                     "member serialize and member save_minimal/load_minimal")
    KELVO_FORMS_PAIR(member_serialize, free_serialize, "member serialize and free serialize")
    KELVO_FORMS_PAIR(member_serialize, free_split, "member serialize and free save/load")
    KELVO_FORMS_PAIR(member_serialize, free_minimal,
                     "member serialize and free save_minimal/load_minimal")
    KELVO_FORMS_PAIR(member_split, member_minimal,
                     "member save/load and member save_minimal/load_minimal")
    KELVO_FORMS_PAIR(member_split, free_serialize, "member save/load and free serialize")
    KELVO_FORMS_PAIR(member_split, free_split, "member save/load and free save/load")
    KELVO_FORMS_PAIR(member_split, free_minimal,
                     "member save/load and free save_minimal/load_minimal")
    KELVO_FORMS_PAIR(member_minimal, free_serialize,
                     "member save_minimal/load_minimal and free serialize")
    KELVO_FORMS_PAIR(member_minimal, free_split,
                     "member save_minimal/load_minimal and free save/load")
    KELVO_FORMS_PAIR(member_minimal, free_minimal,
                     "member save_minimal/load_minimal and free save_minimal/load_minimal")
    KELVO_FORMS_PAIR(free_serialize, free_split,
                     "free serialize and free save/load (a free serialize that only calls "
                     "split_free is not needed: free save/load are found on their own)")
    KELVO_FORMS_PAIR(free_serialize, free_minimal,
                     "free serialize and free save_minimal/load_minimal")
    KELVO_FORMS_PAIR(free_split, free_minimal, "free save/load and free save_minimal/load_minimal")
}

#undef KELVO_FORMS_PAIR

// One link of the chain in form_spelled_twice, again starting with else and reading T and F from
// the function around it.
#define KELVO_FORM_TWICE(which, names)                                                    \
    else if constexpr (F == form::which) {                                                \
        static_assert(sizeof(T) == 0, "kelvo: this class has " names                      \
                                      " both with and without a version parameter: keep " \
                                      "one spelling");                                    \
    }

// F: the form the class spells both ways.
template <class T, form F>
void form_spelled_twice() {
    // Gives the else of the first row below something to follow.
    if constexpr (false) {
    }
    // One row for each of the six forms. form_spelled_both_ways returns automatic when no form has
    // both its bits set; that value matches no row here, so it has to be ruled out before the
    // call.
    KELVO_FORM_TWICE(member_serialize, "a member serialize")
    KELVO_FORM_TWICE(member_split, "a member save or load")
    KELVO_FORM_TWICE(member_minimal, "a member save_minimal or load_minimal")
    KELVO_FORM_TWICE(free_serialize, "a free serialize")
    KELVO_FORM_TWICE(free_split, "a free save or load")
    KELVO_FORM_TWICE(free_minimal, "a free save_minimal or load_minimal")
}

#undef KELVO_FORM_TWICE
#undef KELVO_FORMS_ADVICE

// The case in which candidates(stated, found) leaves no bit: the class may well have other forms,
// but the stated one excludes them. Saving and loading are told apart because a split form can be
// half present, as in a class with a save and no load.
template <class T>
void stated_form_missing() {
    static_assert(sizeof(T) == 0,
                  "kelvo: KELVO_CLASS_FORM (use_form) names a form this class does not have "
                  "for this direction (saving or loading)");
}

// A member of one of the library's names that the library can reach but cannot call.
template <class T>
void member_signature_does_not_fit() {
    // not_serializable comes here only when the class declares one of the form names and the
    // member is reachable; an unreachable one gets the advice about the friend declaration
    // instead. The probe for names ignores signatures, so the message lists every accepted one
    // rather than the one that failed.
    static_assert(sizeof(T) == 0,
                  "kelvo: this class's serialize, save or load member has a signature the "
                  "library cannot call; accepted are (Archive a template parameter): "
                  "void serialize(Archive&) or void serialize(Archive&, const unsigned int); "
                  "void save(Archive&) const and void load(Archive&), each also with "
                  "const unsigned int; V save_minimal(const Archive&) const and "
                  "void load_minimal(const Archive&, const V&), each also with const "
                  "unsigned int (V a number or string)");
}

}  // namespace kelvo::serialization::detail

#endif
