#ifndef KELVO_QUIRA_CHSET_HPP
#define KELVO_QUIRA_CHSET_HPP

#include <kelvo/config.hpp>

#include <limits>
#include <memory>
#include <type_traits>

#include <kelvo/quira/anychar_parser.hpp>
#include <kelvo/quira/basic_chset.hpp>
#include <kelvo/quira/impl/char_cast.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>
#include <kelvo/quira/range.hpp>
#include <kelvo/quira/shared_storage.hpp>

namespace kelvo::quira {

template <typename CharT>
class chset;

namespace utility::impl {

// Adds the intervals of a pattern to the storage. The pattern is a null-terminated string
// whose only special character is the hyphen: "x-y" adds x to y, and y may start the next
// interval ("a-k-z" is a to z). A hyphen first in the pattern, right after an interval, or
// last is an ordinary member. An interval written high to low ("z-a") is taken as a to z.
// Each character adds the value it stands for (a narrow character of byte value E9 adds 0xE9).
template <typename CharT>
void construct_chset(basic_chset<quira::impl::code_point_t<CharT>>& storage, const CharT* pattern) {
    using value_t = quira::impl::code_point_t<CharT>;
    constexpr CharT hyphen = static_cast<CharT>('-');
    const CharT* p = pattern;
    if (*p == CharT()) return;
    value_t x = static_cast<value_t>(*p++);
    for (;;) {
        if (*p == CharT()) {
            storage.set(x);
            return;
        }
        if (*p != hyphen) {
            storage.set(x);
            x = static_cast<value_t>(*p++);
            continue;
        }
        if (p[1] == CharT()) {
            storage.set(x);
            storage.set(static_cast<value_t>(hyphen));
            return;
        }
        const value_t y = static_cast<value_t>(p[1]);
        storage.set(x < y ? x : y, x < y ? y : x);
        x = y;
        p += 2;
    }
}

// Makes the storage private to its owner before a change (copy on write).
template <typename ValueT>
void detach(shared_storage<basic_chset<ValueT>>& storage) {
    if (storage.use_count() == 1) return;
    shared_storage<basic_chset<ValueT>> own(std::make_unique<basic_chset<ValueT>>(*storage));
    storage.swap(own);
}

}  // namespace utility::impl

// A set of character values, usable as a parser of one character that belongs to it.
// Copy construction copies the intervals; assignment shares the other set's storage, and
// every change first makes the storage private, so no change is seen by another owner.
//
// The set holds the values its characters stand for: a set of narrow characters holds 0 to
// 255 (byte E9 is 0xE9), and an input character belongs to it only when its whole value is
// one of them, so a wide character never matches by its low byte.
template <typename CharT>
class chset : public parser<chset<CharT>> {
public:
    using value_type = impl::code_point_t<CharT>;
    using range_t = utility::impl::range<value_type>;
    using run_t = utility::impl::range_run<value_type>;

    // The empty set.
    chset() : storage(std::make_unique<basic_chset<value_type>>()) {}

    // The set a pattern describes (see construct_chset).
    explicit chset(const CharT* pattern) : chset() {
        utility::impl::construct_chset(*storage, pattern);
    }

    // The set holding one value.
    explicit chset(CharT v) : chset() { storage->set(value_of(v)); }

    // A deep copy, with storage of its own.
    chset(const chset& other)
        : storage(std::make_unique<basic_chset<value_type>>(*other.storage)) {}

    // Shares the other set's storage.
    chset& operator=(const chset& other) noexcept {
        storage = other.storage;
        return *this;
    }

    ~chset() = default;

    bool contains(CharT v) const noexcept { return storage->test(value_of(v)); }
    bool test(CharT v) const noexcept { return storage->test(value_of(v)); }

    // True when the character c, of any character type, stands for a value in the set.
    template <typename C>
    bool holds(C c) const noexcept {
        const long long v = impl::code_point_of(c);
        return impl::is_code_point_of<CharT>(v) && storage->test(static_cast<value_type>(v));
    }

    void set(CharT v) { writable().set(value_of(v)); }
    void set(CharT from, CharT to) { writable().set(value_of(from), value_of(to)); }
    void set(const range_t& r) { writable().set(r); }
    void clear(CharT v) { writable().clear(value_of(v)); }
    void clear(CharT from, CharT to) { writable().clear(value_of(from), value_of(to)); }
    void clear(const range_t& r) { writable().clear(r); }

    // Replaces the set's intervals with those of r.
    void swap_run(run_t& r) { writable().swap_run(r); }

    // The intervals of the set, in ascending order.
    const run_t& ranges() const noexcept { return storage->run(); }

    // Matches one character that is in the set; its value is that character.
    template <typename ScannerT>
    match<typename ScannerT::value_t> parse(const ScannerT& scan) const {
        using value_t = typename ScannerT::value_t;
        if (!scan.at_end()) {
            const value_t c = *scan.first;
            if (holds(c)) {
                ++scan.first;
                return match<value_t>(1, c);
            }
        }
        return match<value_t>();
    }

private:
    static value_type value_of(CharT c) noexcept { return static_cast<value_type>(c); }

    basic_chset<value_type>& writable() {
        utility::impl::detach(storage);
        return *storage;
    }

    utility::impl::shared_storage<basic_chset<value_type>> storage;
};

namespace impl {

// The set s as a set of the character type ToT, which holds every value of FromT: the same
// values.
template <typename ToT, typename FromT>
chset<ToT> widen(const chset<FromT>& s) {
    if constexpr (std::is_same_v<ToT, FromT>) {
        return s;
    } else {
        using to_value_t = typename chset<ToT>::value_type;
        typename chset<ToT>::run_t run;
        for (const auto& r : s.ranges()) {
            run.set(typename chset<ToT>::range_t(static_cast<to_value_t>(r.low),
                                                 static_cast<to_value_t>(r.high)));
        }
        chset<ToT> result;
        result.swap_run(run);
        return result;
    }
}

}  // namespace impl

// The union of two sets.
template <typename CharT>
chset<CharT> operator|(const chset<CharT>& a, const chset<CharT>& b) {
    chset<CharT> result(a);
    for (const auto& r : b.ranges())
        result.set(r);
    return result;
}

// The set a with the value x stands for added. The result has the wider of the two character
// types, so that a wide character is never cut down to a narrow one.
template <typename CharT, typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<impl::common_char_t<CharT, X>> operator|(const chset<CharT>& a, X x) {
    using result_t = impl::common_char_t<CharT, X>;
    chset<result_t> result = impl::widen<result_t>(a);
    result.set(impl::char_cast<result_t>(x));
    return result;
}

template <typename CharT, typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<impl::common_char_t<CharT, X>> operator|(X x, const chset<CharT>& a) {
    return a | x;
}

// The values of a that are not in b.
template <typename CharT>
chset<CharT> operator-(const chset<CharT>& a, const chset<CharT>& b) {
    chset<CharT> result(a);
    for (const auto& r : b.ranges())
        result.clear(r);
    return result;
}

// The set a without the value x stands for, in the wider of the two character types.
template <typename CharT, typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<impl::common_char_t<CharT, X>> operator-(const chset<CharT>& a, X x) {
    using result_t = impl::common_char_t<CharT, X>;
    chset<result_t> result = impl::widen<result_t>(a);
    result.clear(impl::char_cast<result_t>(x));
    return result;
}

// The complement of b: every character value that is not in b. It is taken over the wide
// character type when that holds b's values, so that "any character but '<'" also holds
// every wide character, U+013C among them.
template <typename CharT>
chset<impl::universe_char_t<CharT>> operator-(const anychar_parser&, const chset<CharT>& b) {
    using result_t = impl::universe_char_t<CharT>;
    using value_t = typename chset<result_t>::value_type;
    chset<result_t> result = impl::widen<result_t>(b);
    typename chset<result_t>::run_t all;
    all.set(typename chset<result_t>::range_t(std::numeric_limits<value_t>::min(),
                                              std::numeric_limits<value_t>::max()));
    for (const auto& r : result.ranges())
        all.clear(r);
    result.swap_run(all);
    return result;
}

// Every character value except the one x stands for.
template <typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<impl::universe_char_t<X>> operator-(const anychar_parser& any, X x) {
    return any - chset<X>(x);
}

// The complement of a.
template <typename CharT>
chset<impl::universe_char_t<CharT>> operator~(const chset<CharT>& a) {
    return anychar_p - a;
}

}  // namespace kelvo::quira

#endif
