#ifndef KELVO_SERIALIZATION_NVP_HPP
#define KELVO_SERIALIZATION_NVP_HPP

#include <kelvo/config.hpp>

namespace kelvo::serialization {

// A value with a name: the XML archives write it as an element of that name; the text and
// binary archives ignore the name. The name must be a valid XML name (letters, digits, '_',
// '-', '.', starting with a letter or '_') and must outlive the save or load.
template <class T>
class nvp {
public:
    using value_type = T;

    nvp(const char* name, T& value) noexcept : name_(name), value_(&value) {}

    const char* name() const noexcept { return name_; }
    T& value() const noexcept { return *value_; }

private:
    const char* name_;
    T* value_;
};

// Names a value for saving or loading: ar & make_nvp("width", width).
template <class T>
nvp<T> make_nvp(const char* name, T& value) noexcept {
    return nvp<T>(name, value);
}

// The name KELVO_NVP and KELVO_BASE_OBJECT_NVP give an expression: its last identifier, so
// that `this->width`, `box.width` and `geometry::width` are all named "width". (An
// expression that does not end in an identifier, such as `a[2]`, gives an empty name, which
// the XML archives refuse.)
constexpr const char* name_of_expression(const char* expression) noexcept {
    const char* name = expression;
    for (const char* p = expression; *p != '\0'; ++p) {
        const char c = *p;
        const bool word =
            c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!word) name = p + 1;
    }
    return name;
}

template <class T>
struct is_nvp {
    static constexpr bool value = false;
};
template <class T>
struct is_nvp<nvp<T>> {
    static constexpr bool value = true;
};

}  // namespace kelvo::serialization

// Names a value after the last identifier of the expression that denotes it:
// ar & KELVO_NVP(width), ar & KELVO_NVP(this->width) and ar & KELVO_NVP(box.width) are all
// named "width".
#define KELVO_NVP(name) \
    ::kelvo::serialization::make_nvp(::kelvo::serialization::name_of_expression(#name), name)

#endif
