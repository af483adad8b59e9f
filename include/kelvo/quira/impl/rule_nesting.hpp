#ifndef KELVO_QUIRA_IMPL_RULE_NESTING_HPP
#define KELVO_QUIRA_IMPL_RULE_NESTING_HPP

#include <cstddef>

#include <kelvo/quira/recursion_error.hpp>

namespace kelvo::quira::impl {

// One running rule invocation: the rule, the position where it was entered, and the
// invocation it runs inside. It lives on the stack of the rule's parse.
template <typename IteratorT>
struct rule_frame {
    const void* rule;
    IteratorT start;
    const rule_frame* outer;
};

// The rule invocations running on one scanner: how many are nested and the innermost one.
// Each parse has its own, so parses on different threads share nothing.
template <typename IteratorT>
struct rule_nesting {
    explicit rule_nesting(std::size_t limit_) noexcept : limit(limit_) {}

    std::size_t limit;
    std::size_t depth = 0;
    const rule_frame<IteratorT>* innermost = nullptr;
};

// Enters one rule invocation for as long as it lives, and leaves it on destruction, also when
// an exception ends the parse. Throws recursion_error instead of entering when the nesting is
// at its limit, or when the rule is already running at this position: nothing was consumed
// since it was entered, so it would enter again and again (left recursion).
//
// Invocations further in never start before those they run in, so the invocations entered
// at this position are the innermost ones, and the search stops at the first that started
// elsewhere. Those are all different rules (a repeated one was refused), so the search is
// bounded by the grammar's size, and in practice ends at the first step.
template <typename IteratorT>
class rule_entry {
public:
    rule_entry(rule_nesting<IteratorT>& nesting_, const void* rule, const IteratorT& position)
        : nesting(nesting_), frame{rule, position, nesting_.innermost} {
        if (nesting.depth >= nesting.limit) {
            throw recursion_error(recursion_error::nesting_limit_exceeded);
        }
        for (const rule_frame<IteratorT>* f = frame.outer; f && f->start == position;
             f = f->outer) {
            if (f->rule == rule) throw recursion_error(recursion_error::left_recursion);
        }
        ++nesting.depth;
        nesting.innermost = &frame;
    }

    rule_entry(const rule_entry&) = delete;
    rule_entry& operator=(const rule_entry&) = delete;

    ~rule_entry() {
        --nesting.depth;
        nesting.innermost = frame.outer;
    }

private:
    rule_nesting<IteratorT>& nesting;
    const rule_frame<IteratorT> frame;
};

}  // namespace kelvo::quira::impl

#endif
