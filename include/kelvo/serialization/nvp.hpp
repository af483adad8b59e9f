#ifndef KELVO_SERIALIZATION_NVP_HPP
#define KELVO_SERIALIZATION_NVP_HPP

namespace kelvo::serialization {

// A value with a name: the XML archives write it as an element of that name; the text and
// binary archives ignore the name. The name must be a valid XML name (letters, digits, '_',
// '-', '.', starting with a letter or '_') and must outlive the save or load.
template <class T>
class nvp {
public:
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

template <class T>
struct is_nvp {
    static constexpr bool value = false;
};
template <class T>
struct is_nvp<nvp<T>> {
    static constexpr bool value = true;
};

}  // namespace kelvo::serialization

// Names a value after the expression that denotes it: ar & KELVO_NVP(width).
#define KELVO_NVP(name) ::kelvo::serialization::make_nvp(#name, name)

#endif
