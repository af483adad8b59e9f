/*
 * Checks the layer beneath the concrete archives: the token types, the dispatch from an abstract
 * archive to a derived class's overrides, the header names, and the registries of pointer
 * serializers kept per archive kind. Two recording archives are driven through base references and
 * log which override ran. The registry tests look up serializers that enter a registry when
 * constructed and leave it when destroyed. Those at namespace scope stay registered for the whole
 * run, so the tests share that state, and each type description must be defined before the
 * serializer that refers to it. The last test repeats the lookups across a module loaded at run
 * time.
 */
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/archive_pointer_iserializer.hpp>
#include <kelvo/archive/detail/archive_pointer_oserializer.hpp>
#include <kelvo/archive/detail/common_iarchive.hpp>
#include <kelvo/archive/detail/common_oarchive.hpp>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "plugin/registry_plugin.hpp"

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;
using kelvo::serialization::extended_type_info;

// The token types are distinct from each other and from the integers they hold.
static_assert(!std::is_same_v<ka::version_type, ka::object_id_type>);
static_assert(!std::is_same_v<ka::object_id_type, ka::object_reference_type>);
static_assert(!std::is_same_v<ka::class_id_type, ka::class_id_optional_type>);
static_assert(!std::is_same_v<ka::class_id_type, ka::class_id_reference_type>);
// With an implicit conversion a plain integer could slip into an overload meant for a token, so a
// token has to be constructed by name.
static_assert(!std::is_convertible_v<unsigned int, ka::version_type>);
static_assert(!std::is_convertible_v<int, ka::class_id_type>);
static_assert(!std::is_convertible_v<ka::object_id_type, ka::object_reference_type>);
static_assert(!std::is_convertible_v<bool, ka::tracking_type>);
// Class ids are signed and versions are not: the tests below pass -1 and -9 as class ids, which an
// unsigned type could not give back.
static_assert(std::is_same_v<ka::class_id_type::value_type, std::int32_t>);
static_assert(std::is_same_v<ka::version_type::value_type, std::uint32_t>);

// An output archive that records which override each slot reached.
class recording_oarchive : public kd::common_oarchive<recording_oarchive> {
public:
    explicit recording_oarchive(unsigned int flags) : common_oarchive(flags) {}
    // Entries stand in call order and the test compares the whole vector, so a missing, repeated
    // or misrouted call shows up.
    std::vector<std::string> log;

    // The token's type alone selects among these overloads, and the int is ignored. Each passes
    // its own label, so the log names the override that ran rather than the token that was sent.
    void save_override(ka::version_type t, int) { note("version", t); }
    void save_override(ka::object_id_type t, int) { note("object_id", t); }
    void save_override(ka::object_reference_type t, int) { note("object_reference", t); }
    void save_override(ka::class_id_type t, int) { note("class_id", t); }
    void save_override(ka::class_id_optional_type t, int) { note("class_id_optional", t); }
    void save_override(ka::class_id_reference_type t, int) { note("class_id_reference", t); }
    // A class name holds characters, not a number, so it bypasses note. Building a std::string
    // copies them, and the log does not depend on the name's lifetime.
    void save_override(const ka::class_name_type& t, int) {
        log.push_back(std::string("class_name ") + static_cast<const char*>(t));
    }
    void save_override(ka::tracking_type t, int) { note("tracking", t ? 1 : 0); }

private:
    // long long holds both the signed and the unsigned 32-bit token values unchanged:
    // class_id_type(-1) is logged as "class_id -1", not as 4294967295.
    void note(const char* what, long long v) {
        log.push_back(std::string(what) + " " + std::to_string(v));
    }
};

// The loading counterpart. Overrides that assign store a value the caller did not have before,
// which proves that the reference reached them through the virtual call. There are none for
// object_reference_type and class_id_reference_type.
class recording_iarchive : public kd::common_iarchive<recording_iarchive> {
public:
    explicit recording_iarchive(unsigned int flags) : common_iarchive(flags) {}
    std::vector<std::string> log;

    void load_override(ka::version_type& t, int) {
        t = ka::version_type(7);
        log.push_back("v");
    }
    void load_override(ka::object_id_type& t, int) {
        t = ka::object_id_type(8);
        log.push_back("o");
    }
    void load_override(ka::class_id_type& t, int) {
        t = ka::class_id_type(-9);
        log.push_back("c");
    }
    // Logs without assigning, so the 42 the test puts in must still be there afterwards.
    void load_override(ka::class_id_optional_type&, int) { log.push_back("co"); }
    void load_override(ka::class_name_type& t, int) {
        // Writes through the token into the caller's array, which needs room for five characters
        // here, the terminator included.
        std::strcpy(t, "name");
        log.push_back("n");
    }
    void load_override(ka::tracking_type& t, int) {
        t = ka::tracking_type(true);
        log.push_back("t");
    }
};

TEST(CommonOarchive, EverySlotReachesItsOwnOverride) {
    recording_oarchive concrete(5u);
    // The call must go through the abstract base: that way each vsave passes through its virtual
    // slot before it reaches an override in the derived class.
    kd::basic_oarchive& ar = concrete;
    EXPECT_EQ(ar.get_flags(), 5u);
    ar.vsave(ka::version_type(3));
    ar.vsave(ka::object_id_type(4));
    ar.vsave(ka::object_reference_type(5));
    ar.vsave(ka::class_id_type(-1));
    ar.vsave(ka::class_id_optional_type(6));
    ar.vsave(ka::class_id_reference_type(7));
    ar.vsave(ka::class_name_type("shape"));
    ar.vsave(ka::tracking_type(true));
    const std::vector<std::string> expected = {
        "version 3",           "object_id 4",          "object_reference 5", "class_id -1",
        "class_id_optional 6", "class_id_reference 7", "class_name shape",   "tracking 1"};
    EXPECT_EQ(concrete.log, expected);
}

TEST(CommonIarchive, EverySlotReachesItsOwnOverride) {
    recording_iarchive concrete(0u);
    kd::basic_iarchive& ar = concrete;
    ka::version_type v;
    ka::object_id_type o;
    ka::class_id_type c;
    ka::class_id_optional_type co(42);
    char buffer[ka::class_name_type::buffer_size] = {};
    // The token refers to the array above and holds no text of its own, so the array must outlive
    // it.
    ka::class_name_type n(buffer);
    ka::tracking_type t;
    ar.vload(v);
    ar.vload(o);
    ar.vload(c);
    ar.vload(co);
    ar.vload(n);
    ar.vload(t);
    EXPECT_EQ(v, ka::version_type(7));
    EXPECT_EQ(o, ka::object_id_type(8));
    EXPECT_EQ(c, ka::class_id_type(-9));
    EXPECT_EQ(co, ka::class_id_optional_type(42));
    EXPECT_STREQ(buffer, "name");
    EXPECT_TRUE(t);
    EXPECT_EQ(concrete.log, (std::vector<std::string>{"v", "o", "c", "co", "n", "t"}));
}

TEST(BasicIarchive, LibraryVersionDefaultsToOursAndTakesTheHeaders) {
    recording_iarchive ar(0u);
    EXPECT_EQ(ar.get_library_version(), ka::ARCHIVE_VERSION());
    // Zero is taken like any other version and does not fall back to the default.
    ar.set_library_version(0);
    EXPECT_EQ(ar.get_library_version(), 0u);
}

TEST(NameFunctions, AreStableAsciiXmlNames) {
    const char* names[] = {ka::ARCHIVE_SIGNATURE(), ka::VERSION(),  ka::OBJECT_ID(),
                           ka::OBJECT_REFERENCE(),  ka::CLASS_ID(), ka::CLASS_ID_REFERENCE(),
                           ka::CLASS_NAME(),        ka::TRACKING()};
    for (const char* name : names) {
        ASSERT_NE(name, nullptr);
        ASSERT_GT(std::strlen(name), 0u);
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') << name;
        for (const char* p = name; *p; ++p) {
            // The character functions have undefined behaviour for negative values other than EOF,
            // hence the cast from a possibly signed char.
            const auto ch = static_cast<unsigned char>(*p);
            EXPECT_TRUE(std::isalnum(ch) || ch == '_' || ch == '-' || ch == '.') << name;
        }
    }
    EXPECT_STREQ(ka::VERSION(), "version");
    // Compares only the length of CLASS_ID(), so this asks for a common prefix, not for equal
    // names.
    EXPECT_EQ(std::strncmp(ka::CLASS_ID_REFERENCE(), ka::CLASS_ID(), std::strlen(ka::CLASS_ID())),
              0);
    // Both sides are pointers, so this compares addresses: repeated calls must return the same
    // storage.
    EXPECT_EQ(ka::ARCHIVE_SIGNATURE(), ka::ARCHIVE_SIGNATURE());
    // The version has to fit in one octet.
    EXPECT_LE(ka::ARCHIVE_VERSION(), 255u);
}

// Empty types are enough, since the registry tests use only their type identity.
struct alpha {};
struct beta {};
struct never_registered {};

const extended_type_info alpha_type(typeid(alpha), "alpha");
// A description may have no key. This type is still found below, so lookup does not depend on one.
const extended_type_info beta_type(typeid(beta), nullptr);
const extended_type_info never_type(typeid(never_registered), nullptr);

// The base constructor does the registering. The override exists only to make the class concrete
// and stays empty, because the tests compare addresses and never save through it.
template <class Archive>
struct test_oserializer : kd::archive_pointer_oserializer<Archive> {
    explicit test_oserializer(const extended_type_info& t)
        : kd::archive_pointer_oserializer<Archive>(t) {}
    void save_object_ptr(kd::basic_oarchive&, const void*) const override {}
};

template <class Archive>
struct test_iserializer : kd::archive_pointer_iserializer<Archive> {
    explicit test_iserializer(const extended_type_info& t)
        : kd::archive_pointer_iserializer<Archive>(t) {}
    void load_object_ptr(kd::basic_iarchive&, void*, unsigned int) const override {}
};

// The registrations are uneven on purpose for the lookups below: alpha is in text output and
// binary input, beta in text output only, and never_registered in none.
const test_oserializer<ka::text_woarchive> alpha_text_saver(alpha_type);
const test_oserializer<ka::text_woarchive> beta_text_saver(beta_type);
const test_iserializer<ka::binary_wiarchive> alpha_binary_loader(alpha_type);

TEST(SerializerRegistry, FindsEachTypeInItsOwnArchiveKindOnly) {
    using text_out = kd::archive_pointer_oserializer<ka::text_woarchive>;
    using binary_out = kd::archive_pointer_oserializer<ka::binary_woarchive>;
    using binary_in = kd::archive_pointer_iserializer<ka::binary_wiarchive>;
    using xml_in = kd::archive_pointer_iserializer<ka::xml_wiarchive>;

    EXPECT_EQ(text_out::find(alpha_type), &alpha_text_saver);
    EXPECT_EQ(text_out::find(beta_type), &beta_text_saver);
    EXPECT_EQ(text_out::find(never_type), nullptr);
    // Alpha has a text saver, so a null here shows that the kinds do not share entries.
    EXPECT_EQ(binary_out::find(alpha_type), nullptr);
    EXPECT_EQ(binary_in::find(alpha_type), &alpha_binary_loader);
    EXPECT_EQ(xml_in::find(alpha_type), nullptr);
}

TEST(SerializerRegistry, FindBeforeAnyRegistrationCreatesAnEmptyRegistry) {
    using xml_out = kd::archive_pointer_oserializer<ka::xml_woarchive>;
    // The lookup must cope with a kind nobody has registered for, and must not insert an entry, as
    // the next check shows.
    EXPECT_EQ(xml_out::find(alpha_type), nullptr);
    EXPECT_TRUE(kd::oserializer_map<ka::xml_woarchive>().empty());
}

TEST(SerializerRegistry, IdentityIsTheTypeNotTheDescriptionObject) {
    // A second description of the same type (as another module would make) finds the same
    // serializer.
    const extended_type_info alpha_again(typeid(alpha), "alpha");
    EXPECT_EQ(kd::archive_pointer_oserializer<ka::text_woarchive>::find(alpha_again),
              &alpha_text_saver);
}

TEST(SerializerRegistry, DestroyedSerializerLeavesNoEntry) {
    struct local {};
    // Declared outside the inner block so that it outlives the saver that refers to it and can
    // still serve as the lookup key afterwards.
    const extended_type_info local_type(typeid(local), nullptr);
    {
        const test_oserializer<ka::binary_woarchive> saver(local_type);
        EXPECT_EQ(kd::archive_pointer_oserializer<ka::binary_woarchive>::find(local_type), &saver);
    }
    EXPECT_EQ(kd::archive_pointer_oserializer<ka::binary_woarchive>::find(local_type), nullptr);
}

const extended_type_info gadget_type(typeid(host_gadget), "gadget");
const test_oserializer<ka::text_woarchive> gadget_text_saver(gadget_type);
const test_iserializer<ka::binary_wiarchive> gadget_binary_loader(gadget_type);

TEST(SerializerRegistry, OneRegistryPerKindIsSharedWithLoadedModules) {
    // RTLD_LOCAL keeps the plugin's symbols out of the global scope, so the shared registry cannot
    // rely on them being visible there. RTLD_NOW makes an unresolved symbol fail here rather than
    // at a later call.
    void* plugin = dlopen(KELVO_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();

    // What the plugin registered is found from here ...
    const extended_type_info widget_here(typeid(plugin_widget), "widget");
    const auto* widget_saver =
        kd::archive_pointer_oserializer<ka::text_woarchive>::find(widget_here);
    ASSERT_NE(widget_saver, nullptr);
    EXPECT_STREQ(widget_saver->get_eti().get_key(), "widget");
    EXPECT_EQ(kd::archive_pointer_oserializer<ka::binary_woarchive>::find(widget_here), nullptr);

    // ... and what this program registered is found from the plugin.
    auto finds_text =
        reinterpret_cast<plugin_finds_fn>(dlsym(plugin, "plugin_finds_text_oserializer"));
    auto finds_binary =
        reinterpret_cast<plugin_finds_fn>(dlsym(plugin, "plugin_finds_binary_iserializer"));
    ASSERT_NE(finds_text, nullptr);
    ASSERT_NE(finds_binary, nullptr);
    EXPECT_TRUE(finds_text(gadget_type));
    EXPECT_TRUE(finds_binary(gadget_type));
    // A type without a serializer must be missed from the plugin too, which rules out a finder
    // that says yes to everything.
    EXPECT_FALSE(finds_text(never_type));

    // Unloading the plugin takes its registration with it (when the loader really unloads it).
    ASSERT_EQ(dlclose(plugin), 0);
    // A successful dlclose only drops a reference. RTLD_NOLOAD loads nothing and returns null once
    // the module is gone, and only then must the entry have vanished. After that widget_saver
    // dangles, so the check looks the type up again.
    if (dlopen(KELVO_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
        EXPECT_EQ(kd::archive_pointer_oserializer<ka::text_woarchive>::find(widget_here), nullptr);
    }
}

}  // namespace
