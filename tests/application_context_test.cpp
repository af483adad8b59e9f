// The object an application lends an archive (set_context), reached typed from serialize,
// load and save functions and constructor hooks (get_context), in the three formats; and the
// refusals when there is none or it has another type.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace app {

namespace ks = kelvo::serialization;

// Textures are shared by name; a loaded sprite gets the cache's texture, not a copy.
struct texture {
    std::string name;
};
struct texture_cache {
    std::map<std::string, texture> textures;
    virtual ~texture_cache() = default;
    const texture* find(const std::string& name) const {
        const auto at = textures.find(name);
        return at == textures.end() ? nullptr : &at->second;
    }
};
struct tracing_cache : texture_cache {};

// Member serialize: saves the texture's name, loads the cache's texture of that name.
struct sprite {
    const texture* skin = nullptr;
    int x = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        std::string name = skin != nullptr ? skin->name : std::string();
        ar& ks::make_nvp("skin", name) & KELVO_NVP(x);
        if constexpr (Archive::is_loading)
            skin = ks::get_context<const texture_cache>(ar).find(name);
    }
};

// Free save and load; the writer's context counts the saves.
struct badge {
    const texture* skin = nullptr;
};
struct save_counter {
    int saves = 0;
};
template <class Archive>
void save(Archive& ar, const badge& b, const unsigned int) {
    ++ks::get_context<save_counter>(ar).saves;
    ar << ks::make_nvp("skin", b.skin->name);
}
template <class Archive>
void load(Archive& ar, badge& b, const unsigned int) {
    std::string name;
    ar >> ks::make_nvp("skin", name);
    b.skin = ks::get_context<texture_cache>(ar).find(name);
}

// No default constructor: made from the cache's texture by its constructor hook.
struct decal {
    explicit decal(const texture& t) : skin(&t) {}
    const texture* skin;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
template <class Archive>
void save_construct_data(Archive& ar, const decal& d, const unsigned int) {
    ar << ks::make_nvp("skin", d.skin->name);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<decal>& make, const unsigned int) {
    std::string name;
    ar >> ks::make_nvp("skin", name);
    const texture* t = ks::get_context<texture_cache>(ar).find(name);
    if (t == nullptr)
        throw kelvo::archive::archive_exception(kelvo::archive::archive_exception::stream_error);
    make(*t);
}

struct scene {
    sprite s;
    badge b;
    std::unique_ptr<decal> d;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(s) & KELVO_NVP(b) & KELVO_NVP(d);
    }
};

}  // namespace app

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using code = ka::archive_exception::exception_code;
using namespace app;

texture_cache make_cache() {
    texture_cache c;
    for (const char* name : {"grass", "stone", "water"})
        c.textures[name] = texture{name};
    return c;
}

template <class O, class I>
struct format {
    using oarchive = O;
    using iarchive = I;
};
using formats = ::testing::Types<format<ka::binary_woarchive, ka::binary_wiarchive>,
                                 format<ka::text_woarchive, ka::text_wiarchive>,
                                 format<ka::xml_woarchive, ka::xml_wiarchive>>;

template <class F>
class ApplicationContext : public ::testing::Test {
protected:
    // A scene whose three parts refer to textures of `writer_cache`, saved with a counter as
    // the writer's context.
    std::wstring saved_scene(const texture_cache& writer_cache) {
        scene original;
        original.s.skin = writer_cache.find("grass");
        original.s.x = 7;
        original.b.skin = writer_cache.find("stone");
        original.d = std::make_unique<decal>(*writer_cache.find("water"));
        std::wstringstream ss;
        save_counter counter;
        {
            typename F::oarchive oa(ss);
            oa.set_context(&counter);
            oa << ks::make_nvp("scene", original);
        }
        EXPECT_EQ(counter.saves, 1);
        return ss.str();
    }
    // The code of the archive_exception loading `stored` throws, with `lend` lending the
    // archive its context first; -1 if it loads.
    template <class Lend>
    int load_code(const std::wstring& stored, Lend lend) {
        std::wstringstream ss(stored);
        typename F::iarchive ia(ss);
        lend(ia);
        scene loaded;
        try {
            ia >> ks::make_nvp("scene", loaded);
        } catch (const ka::archive_exception& e) {
            return e.code;
        }
        return -1;
    }
};
TYPED_TEST_SUITE(ApplicationContext, formats, );

TYPED_TEST(ApplicationContext, SerializeLoadAndConstructorHookReachIt) {
    const texture_cache writer_cache = make_cache();
    const std::wstring stored = this->saved_scene(writer_cache);
    texture_cache reader_cache = make_cache();
    std::wstringstream ss(stored);
    typename TypeParam::iarchive ia(ss);
    ia.set_context(&reader_cache);
    scene loaded;
    ia >> ks::make_nvp("scene", loaded);
    EXPECT_EQ(loaded.s.skin, reader_cache.find("grass"));
    EXPECT_EQ(loaded.s.x, 7);
    EXPECT_EQ(loaded.b.skin, reader_cache.find("stone"));
    ASSERT_NE(loaded.d, nullptr);
    EXPECT_EQ(loaded.d->skin, reader_cache.find("water"));
}

// The first load that asks for it fails: the sprite's serialize for a missing context or one
// of another type; the badge's load, which asks for a non-const cache, for a const one. A
// context of a class derived from the one asked for is another type: the archive knows the
// type lent, not its bases.
TYPED_TEST(ApplicationContext, MissingOrOtherTypeIsRefused) {
    const texture_cache writer_cache = make_cache();
    const std::wstring stored = this->saved_scene(writer_cache);
    texture_cache cache = make_cache();
    const texture_cache& read_only = cache;
    tracing_cache derived;
    save_counter unrelated;
    struct row {
        const char* what;
        int expected;
        std::function<void(typename TypeParam::iarchive&)> lend;
    };
    const row rows[] = {
        {"none", code::no_context, [](auto&) {}},
        {"taken back", code::no_context,
         [&](auto& ia) {
             ia.set_context(&cache);
             ia.set_context(nullptr);
         }},
        {"unrelated type", code::context_type_mismatch,
         [&](auto& ia) { ia.set_context(&unrelated); }},
        {"derived type", code::context_type_mismatch,
         [&](auto& ia) { ia.set_context(&derived); }},
        {"const for non-const", code::context_type_mismatch,
         [&](auto& ia) { ia.set_context(&read_only); }},
        {"exact type", -1, [&](auto& ia) { ia.set_context(&cache); }},
    };
    for (const row& r : rows)
        EXPECT_EQ(this->load_code(stored, r.lend), r.expected) << r.what;
}

TEST(ApplicationContextErrors, CodesMessagesAndWhere) {
    EXPECT_EQ(static_cast<int>(code::no_context), 18);
    EXPECT_EQ(static_cast<int>(code::context_type_mismatch), 19);
    EXPECT_STREQ(ka::archive_exception(code::no_context).what(), "no context");
    EXPECT_STREQ(ka::archive_exception(code::context_type_mismatch).what(),
                 "context type mismatch");
    // An XML exception's own codes never take these values.
    EXPECT_STREQ(ka::xml_archive_exception(static_cast<ka::xml_archive_exception::exception_code>(
                                               code::context_type_mismatch))
                     .what(),
                 "context type mismatch");

    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        save_counter counter;
        oa.set_context(&counter);
        scene s;
        const texture t{"grass"};
        s.s.skin = &t;
        s.b.skin = &t;
        oa << ks::make_nvp("scene", s);
    }
    ka::text_wiarchive ia(ss);
    scene loaded;
    try {
        ia >> ks::make_nvp("scene", loaded);
        ADD_FAILURE() << "loaded without a context";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, code::no_context);
        EXPECT_EQ(std::string(e.where()).rfind("scene.s; class app::sprite", 0), 0u) << e.where();
    }
    // The writer's context is asked for by the badge's save.
    std::wstringstream out;
    ka::xml_woarchive oa(out);
    scene s;
    const texture t{"grass"};
    s.s.skin = &t;
    s.b.skin = &t;
    try {
        oa << ks::make_nvp("scene", s);
        ADD_FAILURE() << "saved without a context";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, code::no_context);
    }
}

}  // namespace
