#ifndef KELVO_QUIRA_CHSET_HPP
#define KELVO_QUIRA_CHSET_HPP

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
template <typename CharT>
void construct_chset(basic_chset<CharT>& storage, const CharT* pattern) {
    constexpr CharT hyphen = static_cast<CharT>('-');
    const CharT* p = pattern;
    if (*p == CharT()) return;
    CharT x = *p++;
    for (;;) {
        if (*p == CharT()) {
            storage.set(x);
            return;
        }
        if (*p != hyphen) {
            storage.set(x);
            x = *p++;
            continue;
        }
        if (p[1] == CharT()) {
            storage.set(x);
            storage.set(hyphen);
            return;
        }
        const CharT y = p[1];
        storage.set(x < y ? x : y, x < y ? y : x);
        x = y;
        p += 2;
    }
}

// Makes the storage private to its owner before a change (copy on write).
template <typename CharT>
void detach(shared_storage<basic_chset<CharT>>& storage) {
    if (storage.use_count() == 1) return;
    shared_storage<basic_chset<CharT>> own(std::make_unique<basic_chset<CharT>>(*storage));
    storage.swap(own);
}

}  // namespace utility::impl

// A set of character values, usable as a parser of one character that belongs to it.
// Copy construction copies the intervals; assignment shares the other set's storage, and
// every change first makes the storage private, so no change is seen by another owner.
template <typename CharT>
class chset : public parser<chset<CharT>> {
public:
    using range_t = utility::impl::range<CharT>;
    using run_t = utility::impl::range_run<CharT>;

    // The empty set.
    chset() : storage(std::make_unique<basic_chset<CharT>>()) {}

    // The set a pattern describes (see construct_chset).
    explicit chset(const CharT* pattern) : chset() {
        utility::impl::construct_chset(*storage, pattern);
    }

    // The set holding one value.
    explicit chset(CharT v) : chset() { storage->set(v); }

    // A deep copy, with storage of its own.
    chset(const chset& other) : storage(std::make_unique<basic_chset<CharT>>(*other.storage)) {}

    // Shares the other set's storage.
    chset& operator=(const chset& other) noexcept {
        storage = other.storage;
        return *this;
    }

    ~chset() = default;

    bool contains(CharT v) const noexcept { return storage->test(v); }
    bool test(CharT v) const noexcept { return storage->test(v); }

    void set(CharT v) { writable().set(v); }
    void set(CharT from, CharT to) { writable().set(from, to); }
    void set(const range_t& r) { writable().set(r); }
    void clear(CharT v) { writable().clear(v); }
    void clear(CharT from, CharT to) { writable().clear(from, to); }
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
            if (contains(static_cast<CharT>(c))) {
                ++scan.first;
                return match<value_t>(1, c);
            }
        }
        return match<value_t>();
    }

private:
    basic_chset<CharT>& writable() {
        utility::impl::detach(storage);
        return *storage;
    }

    utility::impl::shared_storage<basic_chset<CharT>> storage;
};

// The union of two sets.
template <typename CharT>
chset<CharT> operator|(const chset<CharT>& a, const chset<CharT>& b) {
    chset<CharT> result(a);
    for (const auto& r : b.ranges())
        result.set(r);
    return result;
}

// The set a with the value x added.
template <typename CharT, typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<CharT> operator|(const chset<CharT>& a, X x) {
    return a | chset<CharT>(impl::char_cast<CharT>(x));
}

template <typename CharT, typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<CharT> operator|(X x, const chset<CharT>& a) {
    return chset<CharT>(impl::char_cast<CharT>(x)) | a;
}

// The values of a that are not in b.
template <typename CharT>
chset<CharT> operator-(const chset<CharT>& a, const chset<CharT>& b) {
    chset<CharT> result(a);
    for (const auto& r : b.ranges())
        result.clear(r);
    return result;
}

// The set a without the value x.
template <typename CharT, typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<CharT> operator-(const chset<CharT>& a, X x) {
    chset<CharT> result(a);
    result.clear(impl::char_cast<CharT>(x));
    return result;
}

// The complement of b: every value of the character type that is not in b.
template <typename CharT>
chset<CharT> operator-(const anychar_parser&, const chset<CharT>& b) {
    chset<CharT> result(b);
    utility::impl::range_run<CharT> all;
    all.set(utility::impl::range<CharT>(std::numeric_limits<CharT>::min(),
                                        std::numeric_limits<CharT>::max()));
    for (const auto& r : b.ranges())
        all.clear(r);
    result.swap_run(all);
    return result;
}

// Every value except x.
template <typename X, typename = std::enable_if_t<impl::is_char_type_v<X>>>
chset<X> operator-(const anychar_parser& any, X x) {
    return any - chset<X>(x);
}

// The complement of a.
template <typename CharT>
chset<CharT> operator~(const chset<CharT>& a) {
    return anychar_p - a;
}

}  // namespace kelvo::quira

#endif
