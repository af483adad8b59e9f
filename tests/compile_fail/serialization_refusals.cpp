// Snippets for the compile-fail tests of the serialization layer: each test defines one
// KELVO_CASE_<name>. The valid forms must compile. Every other case must be refused by one
// static_assert whose message says what to do; the comment on its line names the type the
// diagnostic shows and a piece of the message.
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/atomic.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/unique_ptr.hpp>
#include <kelvo/serialization/virtual_base_object.hpp>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace app {

namespace ks = kelvo::serialization;

struct frozen {
    int n = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(this->n);
    }
};

class secretive {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(n_);
    }
    int n_ = 0;
};

class split_secretive {
    template <class Archive>
    void save(Archive&, const unsigned int) const {}
    template <class Archive>
    void load(Archive&, const unsigned int) {}
};

struct unnamed_inside {
    int n = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& n;
    }
};

// No default constructor and no constructor hook.
struct anchored {
    explicit anchored(int v) : value(v) {}
    int value;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

struct base {
    virtual ~base() = default;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
struct anchored_derived : base {
    explicit anchored_derived(int) {}
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

// No default constructor, with a hook.
struct hooked : base {
    explicit hooked(int v) : value(v) {}
    int value;
};
template <class Archive>
void save_construct_data(Archive& ar, const hooked& h, const unsigned int) {
    ar << ks::make_nvp("value", h.value);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<hooked>& make, const unsigned int) {
    int v = 0;
    ar >> ks::make_nvp("value", v);
    make(v);
}

// A base named as a virtual base part, but not a virtual base.
struct plain_base {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
struct plain_derived : plain_base {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("plain_base", ks::virtual_base_object<plain_base>(*this));
    }
};

struct always_tracked {
    int n = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(n);
    }
};

}  // namespace app

KELVO_CLASS_TRACKING(app::always_tracked, track_always);

// A case's line holds its whole expectation, however long.
// clang-format off
#if defined(KELVO_CASE_valid_forms)
KELVO_CLASS_EXPORT(app::hooked, "app.hooked")
#elif defined(KELVO_CASE_export_without_default_constructor)  // expect anchored_derived: or a constructor hook
KELVO_CLASS_EXPORT(app::anchored_derived, "app.anchored_derived")
#endif
// clang-format on

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

template <class OArchive, class IArchive>
[[maybe_unused]] void unnamed_values() {
    std::wstringstream ss;
    OArchive oa(ss);
    const int n = 1;
    const std::string s = "a";
    oa << n << s;
    IArchive ia(ss);
    int m = 0;
    std::string t;
    ia >> m >> t;
}

[[maybe_unused]] void use_archives() {
    std::wstringstream ss;
    ka::xml_woarchive xo(ss);
    ka::xml_wiarchive xi(ss);
    ka::text_woarchive to(ss);
    ka::text_wiarchive ti(ss);
    [[maybe_unused]] app::frozen f;
    [[maybe_unused]] const app::frozen cf;
// clang-format off
#if defined(KELVO_CASE_valid_forms)
    unnamed_values<ka::text_woarchive, ka::text_wiarchive>();
    unnamed_values<ka::binary_woarchive, ka::binary_wiarchive>();
    xo << KELVO_NVP(cf) << KELVO_NVP(f);
    xi >> KELVO_NVP(f);
    app::hooked* raw = nullptr;
    std::unique_ptr<app::hooked> unique;
    std::shared_ptr<app::hooked> shared;
    std::unique_ptr<app::base> poly;
    xo << KELVO_NVP(raw) << KELVO_NVP(unique) << KELVO_NVP(shared) << KELVO_NVP(poly);
    xi >> KELVO_NVP(raw) >> KELVO_NVP(unique) >> KELVO_NVP(shared) >> KELVO_NVP(poly);
    ti >> raw >> unique >> shared >> poly;
    delete raw;
#elif defined(KELVO_CASE_xml_unnamed_number_save)  // expect xml_woarchive: save it as KELVO_NVP
    const int n = 1;
    xo << n;
#elif defined(KELVO_CASE_xml_unnamed_string_load)  // expect xml_wiarchive: load it as KELVO_NVP
    std::wstring s;
    xi >> s;
#elif defined(KELVO_CASE_xml_unnamed_member)  // expect unnamed_inside: save it as KELVO_NVP
    const app::unnamed_inside u;
    xo << KELVO_NVP(u);
#elif defined(KELVO_CASE_const_through_nvp)  // expect frozen: cannot load into a const object
    xi >> KELVO_NVP(cf);
#elif defined(KELVO_CASE_const_through_make_nvp)  // expect frozen: cannot load into a const object
    ti >> ks::make_nvp("cf", cf);
#elif defined(KELVO_CASE_const_unnamed)  // expect frozen: cannot load into a const object
    ti >> cf;
#elif defined(KELVO_CASE_private_serialize)  // expect secretive: friend class kelvo::serialization::access
    const app::secretive s;
    to << s;
#elif defined(KELVO_CASE_private_save_load)  // expect split_secretive: friend class kelvo::serialization::access
    app::split_secretive s;
    ti >> s;
#elif defined(KELVO_CASE_standard_type_without_header)  // expect vector: include its header from kelvo/serialization/
    const std::vector<int> v;
    to << v;
#elif defined(KELVO_CASE_raw_pointer_without_default_constructor)  // expect anchored: or a constructor hook
    app::anchored* p = nullptr;
    ti >> p;
#elif defined(KELVO_CASE_unique_ptr_without_default_constructor)  // expect anchored: or a constructor hook
    std::unique_ptr<app::anchored> p;
    xi >> KELVO_NVP(p);
#elif defined(KELVO_CASE_shared_ptr_without_default_constructor)  // expect anchored: or a constructor hook
    std::shared_ptr<app::anchored> p;
    ti >> p;
#elif defined(KELVO_CASE_virtual_base_object_of_a_plain_base)  // expect plain_derived: virtual_base_object needs a virtual base class
    const app::plain_derived d;
    to << d;
#elif defined(KELVO_CASE_atomic_pointer)  // expect frozen: std::atomic of a pointer is not serializable
    const std::atomic<app::frozen*> p{nullptr};
    to << p;
#elif defined(KELVO_CASE_atomic_of_class_tracked_always)  // expect always_tracked: a class tracked always
    const std::atomic<app::always_tracked> a{};
    to << a;
#elif defined(KELVO_CASE_export_without_default_constructor)
#else
#error "no case selected"
#endif
    // clang-format on
}

}  // namespace

int main() {}
