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
#include <kelvo/serialization/form.hpp>
#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/tracking.hpp>
#include <kelvo/serialization/unique_ptr.hpp>
#include <kelvo/serialization/version.hpp>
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

// A class that declares nothing serializes as its base.
struct inherits_only : base {};

// Its own save and load beside the serialize it inherits from base.
struct lost_members : base {
    int extra = 0;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        ar << KELVO_NVP(extra);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int) {
        ar >> KELVO_NVP(extra);
    }
};
// The same, the form stated.
struct kept_members : lost_members {};

// A class template that has its own save/load beside an inherited serialize.
template <class T>
struct lost_template : base {
    T extra{};
    template <class Archive>
    void save(Archive& ar) const {
        ar << KELVO_NVP(extra);
    }
    template <class Archive>
    void load(Archive& ar) {
        ar >> KELVO_NVP(extra);
    }
};

// Private save and load, reached as a friend, beside the public serialize inherited from base.
class private_lost_members : public base {
    friend class kelvo::serialization::access;
    template <class Archive>
    void save(Archive&, const unsigned int) const {}
    template <class Archive>
    void load(Archive&, const unsigned int) {}
};

// A base serialized by a free function: a class derived from it finds the function too.
struct free_based {
    int n = 0;
};
template <class Archive>
void serialize(Archive& ar, free_based& b, const unsigned int) {
    ar& KELVO_NVP(b.n);
}
struct inherits_free_only : free_based {};
struct own_serialize_on_free_based : free_based {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

// A member serialize and a free one.
struct doubled {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
template <class Archive>
void serialize(Archive&, doubled&, const unsigned int) {}

// Both spellings of one form.
struct spelled_twice {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
    template <class Archive>
    void serialize(Archive&) {}
};

// A free serialize that hands over to free save and load.
struct forwarded {};
template <class Archive>
void save(Archive&, const forwarded&, const unsigned int) {}
template <class Archive>
void load(Archive&, forwarded&, const unsigned int) {}
template <class Archive>
void serialize(Archive& ar, forwarded& f, const unsigned int version) {
    ks::split_free(ar, f, version);
}
// The same, the form stated.
struct forwarded_stated : forwarded {};
template <class Archive>
void save(Archive&, const forwarded_stated&, const unsigned int) {}
template <class Archive>
void load(Archive&, forwarded_stated&, const unsigned int) {}
template <class Archive>
void serialize(Archive& ar, forwarded_stated& f, const unsigned int version) {
    ks::split_free(ar, f, version);
}

// A value of its own beside a serialize.
struct valued_too {
    int v = 0;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
    template <class Archive>
    int save_minimal(const Archive&) const {
        return v;
    }
    template <class Archive>
    void load_minimal(const Archive&, const int& x) {
        v = x;
    }
};

// A stated form the class does not have.
struct stated_elsewhere {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

// Public members the library cannot call.
struct by_value {
    template <class Archive>
    void serialize(Archive, const unsigned int) {}
};
struct extra_parameter {
    template <class Archive>
    void serialize(Archive&, const unsigned int, int) {}
};
// A befriended private member the library reaches but cannot call.
class befriended_extra_parameter {
    friend class kelvo::serialization::access;
    template <class Archive>
    void serialize(Archive&, const unsigned int, int) {}
};
struct split_by_value {
    template <class Archive>
    void save(Archive, const unsigned int) const {}
    template <class Archive>
    void load(Archive, const unsigned int) {}
};

// A minimal form whose value is not a number or a string.
struct class_valued {
    frozen v;
    template <class Archive>
    frozen save_minimal(const Archive&) const {
        return v;
    }
    template <class Archive>
    void load_minimal(const Archive&, const frozen& x) {
        v = x;
    }
};

// Made by its loading constructor.
struct gauge : base {
    explicit gauge(int v) : value(v) {}
    int value;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value);
    }
};
template <class Archive>
void load_and_construct(Archive& ar, ks::constructor<gauge>& make, const unsigned int) {
    int v = 0;
    ar >> ks::make_nvp("value", v);
    make(v);
}

// Both ways of construction at once.
struct doubly_made {
    explicit doubly_made(int v) : value(v) {}
    int value;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value);
    }
};
template <class Archive>
void save_construct_data(Archive&, const doubly_made&, const unsigned int) {}
template <class Archive>
void load_construct_data(Archive&, ks::constructor<doubly_made>& make, const unsigned int) {
    make(0);
}
template <class Archive>
void load_and_construct(Archive&, ks::constructor<doubly_made>& make, const unsigned int) {
    make(0);
}

// An interface: only pure virtual functions, no data, no form; only derived classes are
// stored.
struct interface {
    virtual ~interface() = default;
    virtual int f() const = 0;
};
// Polymorphic but not abstract, and without a form: objects of its own could be stored.
struct formless {
    virtual ~formless() = default;
    virtual int f() const { return 0; }
};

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

// The class macros, each with and without the semicolon after it.
KELVO_CLASS_VERSION(app::frozen, 1);
KELVO_CLASS_VERSION(app::inherits_only, 2)
KELVO_CLASS_TRACKING(app::frozen, track_always);
KELVO_CLASS_TRACKING(app::inherits_only, track_never)
KELVO_CLASS_FORM(app::kept_members, member_split);
KELVO_CLASS_FORM(app::forwarded_stated, free_serialize)
KELVO_CLASS_FORM(app::stated_elsewhere, member_split)
KELVO_CLASS_TRACKING(app::always_tracked, track_always);

// A case's line holds its whole expectation, however long.
// clang-format off
#if defined(KELVO_CASE_valid_forms)
KELVO_CLASS_EXPORT(app::hooked, "app.hooked")
KELVO_CLASS_EXPORT(app::inherits_only, "app.inherits_only");
namespace app {
KELVO_CLASS_EXPORT(frozen, "app.frozen");
KELVO_CLASS_EXPORT(inherits_free_only, "app.inherits_free_only")
}  // namespace app
KELVO_CLASS_EXPORT(app::gauge, "app.gauge")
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
    app::inherits_only plain;
    app::kept_members kept;
    app::forwarded_stated stated;
    app::inherits_free_only free_plain;
    xo(KELVO_NVP(plain), KELVO_NVP(kept), KELVO_NVP(stated), KELVO_NVP(free_plain));
    xi(KELVO_NVP(plain), KELVO_NVP(kept), KELVO_NVP(stated), KELVO_NVP(free_plain));
    to(plain, kept, stated, free_plain);
    ti(plain, kept, stated, free_plain);
    app::gauge* made_raw = nullptr;
    std::unique_ptr<app::gauge> made_unique;
    std::shared_ptr<app::gauge> made_shared;
    xo << KELVO_NVP(made_raw) << KELVO_NVP(made_unique) << KELVO_NVP(made_shared);
    xi >> KELVO_NVP(made_raw) >> KELVO_NVP(made_unique) >> KELVO_NVP(made_shared);
    delete made_raw;
    app::interface* i_raw = nullptr;
    std::unique_ptr<app::interface> i_unique;
    std::shared_ptr<app::interface> i_shared;
    to << i_raw << i_unique << i_shared;
    ti >> i_raw >> i_unique >> i_shared;
    delete i_raw;
#elif defined(KELVO_CASE_two_ways_to_construct)  // expect doubly_made: keep one of them
    std::unique_ptr<app::doubly_made> p;
    ti >> p;
#elif defined(KELVO_CASE_pointer_to_formless_class)  // expect formless: this type is not serializable
    std::shared_ptr<app::formless> p;
    to << p;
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
#elif defined(KELVO_CASE_own_split_beside_inherited_serialize)  // expect lost_members: member serialize and member save/load (a member form among them is inherited from a base class)
    const app::lost_members m;
    to << m;
#elif defined(KELVO_CASE_template_split_beside_inherited_serialize)  // expect lost_template: member serialize and member save/load (a member form among them is inherited from a base class)
    app::lost_template<int> m;
    xi >> KELVO_NVP(m);
#elif defined(KELVO_CASE_private_split_beside_inherited_serialize)  // expect private_lost_members: member serialize and member save/load (a member form among them is inherited from a base class)
    app::private_lost_members m;
    ti >> m;
#elif defined(KELVO_CASE_own_serialize_beside_free_serialize_of_base)  // expect own_serialize_on_free_based: member serialize and free serialize
    const app::own_serialize_on_free_based m;
    xo << KELVO_NVP(m);
#elif defined(KELVO_CASE_member_and_free_serialize)  // expect doubled: more than one serialization form: member serialize and free serialize
    app::doubled d;
    ti >> d;
#elif defined(KELVO_CASE_serialize_with_and_without_version)  // expect spelled_twice: a member serialize both with and without a version parameter
    const app::spelled_twice d;
    to << d;
#elif defined(KELVO_CASE_free_serialize_forwarding_to_free_split)  // expect forwarded: free serialize and free save/load (a free serialize that only calls split_free is not needed
    const app::forwarded forwarded;
    to << forwarded;
#elif defined(KELVO_CASE_minimal_beside_serialize)  // expect valued_too: member serialize and member save_minimal/load_minimal
    app::valued_too v;
    xi >> KELVO_NVP(v);
#elif defined(KELVO_CASE_stated_form_missing)  // expect stated_elsewhere: KELVO_CLASS_FORM (use_form) names a form this class does not have
    const app::stated_elsewhere s;
    to << s;
#elif defined(KELVO_CASE_serialize_by_value)  // expect by_value: has a signature the library cannot call
    const app::by_value b;
    to << b;
#elif defined(KELVO_CASE_serialize_with_extra_parameter)  // expect extra_parameter: has a signature the library cannot call
    app::extra_parameter b;
    ti >> b;
#elif defined(KELVO_CASE_befriended_member_with_extra_parameter)  // expect befriended_extra_parameter: has a signature the library cannot call
    const app::befriended_extra_parameter b;
    to << b;
#elif defined(KELVO_CASE_save_load_by_value)  // expect split_by_value: accepted are (Archive a template parameter): void serialize(Archive&) or void serialize(Archive&, const unsigned int)
    app::split_by_value b;
    xi >> KELVO_NVP(b);
#elif defined(KELVO_CASE_minimal_value_not_a_number)  // expect class_valued: save_minimal must return a number
    const app::class_valued v;
    to << v;
#elif defined(KELVO_CASE_xml_unnamed_call_save)  // expect xml_woarchive: save it as KELVO_NVP
    const int n = 1;
    xo(KELVO_NVP(n), n);
#elif defined(KELVO_CASE_xml_unnamed_call_load)  // expect xml_wiarchive: load it as KELVO_NVP
    int n = 1;
    xi(n);
#elif defined(KELVO_CASE_call_load_into_temporary)  // expect text_wiarchive: loads into its arguments: pass variables or named values
    int n = 0;
    ti(n, std::string());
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
