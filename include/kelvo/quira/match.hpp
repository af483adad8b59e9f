#ifndef KELVO_QUIRA_MATCH_HPP
#define KELVO_QUIRA_MATCH_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <optional>

#include <kelvo/quira/nil.hpp>

namespace kelvo::quira {

// The result of a parse: the number of characters consumed, or -1 for no match, and for
// parsers that produce a value, that value after a successful match.
template <typename T = nil_t>
class match {
public:
    // No match.
    match() noexcept = default;

    // A match of the given length without a value; a negative length means no match.
    explicit match(std::ptrdiff_t length) noexcept : len(length < 0 ? -1 : length) {}

    // A match of the given length carrying a value.
    match(std::ptrdiff_t length, const T& value) : len(length < 0 ? -1 : length) {
        if (len >= 0) val = value;
    }

    explicit operator bool() const noexcept { return len >= 0; }
    bool operator!() const noexcept { return len < 0; }

    std::ptrdiff_t length() const noexcept { return len; }
    bool has_valid_attribute() const noexcept { return val.has_value(); }
    const T& value() const { return *val; }

    // Appends another successful match: the lengths add up, the value is dropped.
    template <typename U>
    void concat(const match<U>& other) noexcept {
        len += other.length();
        val.reset();
    }

private:
    std::ptrdiff_t len = -1;
    std::optional<T> val;
};

// A match without a value: the length only.
template <>
class match<nil_t> {
public:
    match() noexcept = default;
    explicit match(std::ptrdiff_t length) noexcept : len(length < 0 ? -1 : length) {}
    match(std::ptrdiff_t length, nil_t) noexcept : match(length) {}

    explicit operator bool() const noexcept { return len >= 0; }
    bool operator!() const noexcept { return len < 0; }

    std::ptrdiff_t length() const noexcept { return len; }
    bool has_valid_attribute() const noexcept { return false; }

    template <typename U>
    void concat(const match<U>& other) noexcept {
        len += other.length();
    }

private:
    std::ptrdiff_t len = -1;
};

// The attribute type of a match type.
template <typename MatchT>
struct match_attribute;

template <typename T>
struct match_attribute<match<T>> {
    using type = T;
};

}  // namespace kelvo::quira

#endif
