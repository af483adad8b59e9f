// The code blocks of docs/guide.md that are not excerpts of an example, compiled and run here.
// docs/check_code_blocks.py (the docs_guide_blocks_are_compiled test) checks that each block
// of the guide appears line for line here or in examples/, so edit both together.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace guide {

// ---- Making classes serializable: members ----
struct book {
    std::wstring title;
    int pages = 0;
    std::vector<std::wstring> authors;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(title) & KELVO_NVP(pages) & KELVO_NVP(authors);
    }
};

// ---- Base classes ----
struct ebook : book {
    std::string format;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_BASE_OBJECT_NVP(book) & KELVO_NVP(format);
    }
};

// ---- Classes without a default constructor: the loading constructor ----
// An interface: no serialize of its own.
struct instrument {
    virtual ~instrument() = default;
    virtual int scale() const = 0;
};
class gauge : public instrument {
public:
    explicit gauge(int scale) : scale_(scale) {}
    int scale() const override { return scale_; }

private:
    friend class kelvo::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& kelvo::serialization::make_nvp("scale", scale_) & KELVO_BASE_OBJECT_NVP(instrument);
    }
    template <class Archive>
    friend void load_and_construct(Archive& ar, kelvo::serialization::constructor<gauge>& make,
                                   const unsigned int /*version*/) {
        int scale = 0;
        ar >> kelvo::serialization::make_nvp("scale", scale);
        make(scale);
        ar >> kelvo::serialization::make_nvp(
                  "instrument", kelvo::serialization::base_object<instrument>(*make.get()));
    }
    int scale_;
};

// ---- Base classes: a virtual base ----
struct animal {
    int legs = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) { ar& KELVO_NVP(legs); }
};
struct flyer : virtual animal {
    int wings = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(animal) & KELVO_NVP(wings);
    }
};
struct swimmer : virtual animal {
    int fins = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(animal) & KELVO_NVP(fins);
    }
};
struct duck : flyer, swimmer {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(flyer) & KELVO_BASE_OBJECT_NVP(swimmer);
    }
};

// ---- Reaching the application's data ----
struct texture {
    std::string name;
};
struct texture_cache {
    std::vector<texture> textures{{"grass"}, {"stone"}};
    const texture* find(const std::string& name) const {
        for (const texture& t : textures)
            if (t.name == name) return &t;
        return nullptr;
    }
};
struct sprite {
    const texture* skin = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        std::string name = skin != nullptr ? skin->name : std::string();
        ar& kelvo::serialization::make_nvp("skin", name);
        if constexpr (Archive::is_loading)
            skin = kelvo::serialization::get_context<const texture_cache>(ar).find(name);
    }
};
struct game_level {
    std::vector<sprite> sprites;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(sprites);
    }
};

// ---- Private members ----
class account {
public:
    explicit account(long balance) : balance_(balance) {}
    long balance() const { return balance_; }

private:
    friend class kelvo::serialization::access;
    account() = default;  // loading through a pointer creates the object first

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& kelvo::serialization::make_nvp("balance", balance_);
    }
    long balance_ = 0;
};

// ---- Tracking and pointers ----
struct node {
    int value = 0;
    node* next = nullptr;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(value) & KELVO_NVP(next);
    }
};

struct sample {
    double value = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(value);
    }
};

// An observer saved before the owners of its object.
struct workspace {
    sample* current = nullptr;  // one of `open`
    std::vector<std::unique_ptr<sample>> open;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(current) & KELVO_NVP(open);
    }
};

struct series {
    std::vector<sample> samples;
    sample* peak = nullptr;  // points into samples

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(samples) & KELVO_NVP(peak);
    }
};

struct stamp {
    int day = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(day);
    }
};

struct marker {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(id);
    }
};

// A marker and a pointer to it.
struct pinned {
    marker m;
    marker* p = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(m) & KELVO_NVP(p);
    }
};

// ---- Members without the version parameter, the call syntax ----
struct shelf {
    std::wstring room;
    std::vector<book> books;

    template <class Archive>
    void serialize(Archive& ar) {
        ar(KELVO_NVP(room), KELVO_NVP(books));
    }
};

// ---- One form per class ----
struct part {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(id);
    }
};
struct labelled_part : part {
    std::wstring label;
    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const {
        ar << KELVO_BASE_OBJECT_NVP(part) << KELVO_NVP(label);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int /*version*/) {
        ar >> KELVO_BASE_OBJECT_NVP(part) >> KELVO_NVP(label);
    }
};

// ---- Classes stored as one value ----
struct temperature {
    double celsius = 0;

    template <class Archive>
    double save_minimal(const Archive&) const {
        return celsius;
    }
    template <class Archive>
    void load_minimal(const Archive&, const double& value) {
        celsius = value;
    }
};

}  // namespace guide

KELVO_CLASS_FORM(guide::labelled_part, member_split)
KELVO_CLASS_VERSION(guide::temperature, 1)
KELVO_CLASS_EXPORT(guide::gauge, "guide.gauge")

using guide::marker;
using guide::stamp;
KELVO_CLASS_TRACKING(stamp, track_never);    // every pointer saves its own copy
KELVO_CLASS_TRACKING(marker, track_always);  // tracked by value too, even with no pointers

namespace guide {
namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

// Saves `saved` and loads it into `loaded` through an archive pair, in memory.
template <class OArchive, class IArchive, class T>
void round_trip(const T& saved, T& loaded) {
    std::wstringstream stream;
    {
        OArchive oa(stream);
        oa << make_nvp("value", saved);
    }
    IArchive ia(stream);
    ia >> make_nvp("value", loaded);
}

// The first example of the guide: one book to an XML file and back.
void first_example(const std::string& path) {
    const book saved{L"Le Petit Prince", 96, {L"Antoine de Saint-Exup\u00e9ry"}};
    {
        std::wofstream os(path, std::ios::binary);
        kelvo::archive::xml_woarchive oa(os);
        oa << kelvo::serialization::make_nvp("book", saved);
        oa.close();  // ends the document and flushes; throws if anything was not written
    }

    book loaded;
    {
        std::wifstream is(path, std::ios::binary);
        kelvo::archive::xml_wiarchive ia(is);
        ia >> kelvo::serialization::make_nvp("book", loaded);
        ia.close();  // throws unless the document ends here, complete
    }
    EXPECT_EQ(loaded.title, saved.title);
    EXPECT_EQ(loaded.pages, 96);
    EXPECT_EQ(loaded.authors, saved.authors);
}

TEST(GuideSnippets, TheFormsOfMakingClassesSerializableRoundTrip) {
    shelf saved_shelf;
    saved_shelf.room = L"attic";
    saved_shelf.books = {{L"Dune", 412, {L"Frank Herbert"}}};
    shelf loaded_shelf;
    round_trip<ka::xml_woarchive, ka::xml_wiarchive>(saved_shelf, loaded_shelf);
    EXPECT_EQ(loaded_shelf.room, L"attic");
    ASSERT_EQ(loaded_shelf.books.size(), 1u);
    EXPECT_EQ(loaded_shelf.books[0].pages, 412);

    labelled_part saved_part;
    saved_part.id = 4;
    saved_part.label = L"bolt";
    labelled_part loaded_part;
    round_trip<ka::text_woarchive, ka::text_wiarchive>(saved_part, loaded_part);
    EXPECT_EQ(loaded_part.id, 4);
    EXPECT_EQ(loaded_part.label, L"bolt");

    const temperature saved_temperature{21.5};
    temperature loaded_temperature;
    round_trip<ka::binary_woarchive, ka::binary_wiarchive>(saved_temperature, loaded_temperature);
    EXPECT_EQ(loaded_temperature.celsius, 21.5);
}

TEST(GuideSnippets, FirstExampleRoundTripsThroughAnXmlFile) {
    const std::string path = ::testing::TempDir() + "guide_book.xml";
    first_example(path);
    std::remove(path.c_str());
}

TEST(GuideSnippets, BaseClassPartsAndPrivateMembersRoundTrip) {
    ebook saved;
    saved.title = L"Notes";
    saved.pages = 3;
    saved.format = "epub";
    ebook loaded;
    round_trip<ka::xml_woarchive, ka::xml_wiarchive>(saved, loaded);
    EXPECT_EQ(loaded.title, L"Notes");
    EXPECT_EQ(loaded.pages, 3);
    EXPECT_EQ(loaded.format, "epub");

    const std::unique_ptr<account> a(new account(-12));
    std::unique_ptr<account> b;
    round_trip<ka::text_woarchive, ka::text_wiarchive>(a, b);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->balance(), -12);
}

TEST(GuideSnippets, ALoadingConstructorMakesAnExportedClassBehindAnInterface) {
    const std::shared_ptr<instrument> saved = std::make_shared<gauge>(7);
    std::shared_ptr<instrument> loaded;
    round_trip<ka::xml_woarchive, ka::xml_wiarchive>(saved, loaded);
    ASSERT_NE(dynamic_cast<const gauge*>(loaded.get()), nullptr);
    EXPECT_EQ(loaded->scale(), 7);
}

TEST(GuideSnippets, AVirtualBaseIsSavedOnceAndLoadedOnce) {
    duck saved;
    saved.legs = 2;
    saved.wings = 2;
    saved.fins = 0;
    std::wstringstream stream;
    {
        ka::text_woarchive oa(stream, ka::no_header);
        oa << saved;
    }
    // duck, flyer, animal (class ids 0, 1, 2), legs, wings; swimmer (3), fins.
    EXPECT_EQ(stream.str(), L"0 0 0 1 0 0 2 0 0 2 2 3 0 0 0");
    duck loaded;
    round_trip<ka::xml_woarchive, ka::xml_wiarchive>(saved, loaded);
    EXPECT_EQ(loaded.legs, 2);
    EXPECT_EQ(loaded.wings, 2);
    EXPECT_EQ(loaded.fins, 0);
}

game_level load_level(std::wistream& is) {
    game_level level;
    texture_cache cache;
    kelvo::archive::xml_wiarchive ia(is);
    ia.set_context(&cache);
    ia >> KELVO_NVP(level);
    EXPECT_EQ(level.sprites.at(1).skin, cache.find("stone"));
    return level;
}

TEST(GuideSnippets, LoadsReachTheApplicationsContext) {
    const texture_cache writer_cache;
    game_level level;
    level.sprites.resize(2);
    level.sprites[0].skin = writer_cache.find("grass");
    level.sprites[1].skin = writer_cache.find("stone");
    std::wstringstream stream;
    {
        ka::xml_woarchive oa(stream);
        oa << KELVO_NVP(level);
    }
    const game_level loaded = load_level(stream);
    EXPECT_NE(loaded.sprites.at(0).skin, nullptr);
}

TEST(GuideSnippets, RawPointersToOneObjectLoadAsOneObjectAndCyclesClose) {
    // A ring of two nodes, reached twice.
    node a, b;
    a.value = 1;
    b.value = 2;
    a.next = &b;
    b.next = &a;
    std::vector<node*> saved = {&a, &b, &a};

    std::vector<node*> loaded;
    round_trip<ka::binary_woarchive, ka::binary_wiarchive>(saved, loaded);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0], loaded[2]);
    EXPECT_EQ(loaded[0]->next, loaded[1]);
    EXPECT_EQ(loaded[1]->next, loaded[0]);
    EXPECT_EQ(loaded[1]->value, 2);
    // Objects a raw pointer load creates belong to the caller.
    delete loaded[0];
    delete loaded[1];
}

TEST(GuideSnippets, SharedPointersShareOneControlBlockAfterLoading) {
    auto one = std::make_shared<sample>();
    one->value = 0.5;
    const std::vector<std::shared_ptr<sample>> saved = {one, one, nullptr};
    std::vector<std::shared_ptr<sample>> loaded;
    round_trip<ka::text_woarchive, ka::text_wiarchive>(saved, loaded);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(loaded[2], nullptr);
    EXPECT_EQ(loaded[0]->value, 0.5);
}

TEST(GuideSnippets, AUniquePointerTakesOverWhatAnEarlierRawPointerOfTheSameSaveCreated) {
    workspace saved;
    saved.open.push_back(std::make_unique<sample>());
    saved.open.push_back(std::make_unique<sample>());
    saved.current = saved.open[1].get();
    workspace loaded;
    round_trip<ka::text_woarchive, ka::text_wiarchive>(saved, loaded);
    ASSERT_EQ(loaded.open.size(), 2u);
    EXPECT_EQ(loaded.current, loaded.open[1].get());  // owned by the vector, not by `current`

    // In a later top-level save the object would already be the application's: refused.
    const auto owner = std::make_unique<sample>();
    const std::vector<sample*> raw = {owner.get()};
    std::wstringstream stream;
    ka::text_woarchive oa(stream);
    oa << raw;
    try {
        oa << owner;
        ADD_FAILURE() << "a unique_ptr took an object of an earlier save";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::pointer_conflict);
    }
}

TEST(GuideSnippets, TrackNeverCopiesAndTrackAlwaysShares) {
    stamp st;
    st.day = 4;
    const std::vector<stamp*> copies = {&st, &st};
    std::vector<stamp*> loaded_copies;
    round_trip<ka::text_woarchive, ka::text_wiarchive>(copies, loaded_copies);
    ASSERT_EQ(loaded_copies.size(), 2u);
    EXPECT_NE(loaded_copies[0], loaded_copies[1]);
    EXPECT_EQ(loaded_copies[1]->day, 4);
    delete loaded_copies[0];
    delete loaded_copies[1];

    // An object saved by value first, then a pointer to it.
    pinned saved;
    saved.m.id = 9;
    saved.p = &saved.m;
    pinned loaded;
    round_trip<ka::xml_woarchive, ka::xml_wiarchive>(saved, loaded);
    EXPECT_EQ(loaded.p, &loaded.m);
    EXPECT_EQ(loaded.m.id, 9);
}

// Objects of a default-tracked class are tracked by value as well, since the program
// serializes the class through pointers.
TEST(GuideSnippets, PointerIntoAVectorOfDefaultTrackedClassKeepsPointingIntoIt) {
    series saved;
    saved.samples = {{1.0}, {7.5}, {3.0}};
    saved.peak = &saved.samples[1];
    series loaded;
    round_trip<ka::text_woarchive, ka::text_wiarchive>(saved, loaded);
    ASSERT_EQ(loaded.samples.size(), 3u);
    EXPECT_EQ(loaded.peak, &loaded.samples[1]);
}

TEST(GuideSnippets, DepthLimitIsSetPerArchive) {
    std::vector<std::vector<std::vector<int>>> deep = {{{1, 2}}};
    std::wstringstream stream;
    {
        kelvo::archive::text_woarchive oa(stream);
        oa << deep;
    }
    kelvo::archive::text_wiarchive ia(stream);
    ia.set_depth_limit(2);  // the default is 1 000 000 levels
    try {
        ia >> deep;
        ADD_FAILURE() << "nesting beyond the limit was loaded";
    } catch (const kelvo::archive::archive_exception& e) {
        EXPECT_EQ(e.code, kelvo::archive::archive_exception::stream_error);
    }
}

// ---- Narrow strings and locales ----

// A text archive whose file is UTF-8 text: the stream carries a UTF-8 conversion, and
// no_codecvt keeps the archive from replacing it with the 4-byte pass-through.
void save_as_utf8_text(const std::string& path, const std::wstring& label, int n) {
    const std::locale utf8(std::locale::classic(), new kelvo::archive::detail::utf8_codecvt_facet);
    std::wofstream os;
    os.imbue(utf8);  // before the file is opened
    os.open(path, std::ios::binary);
    kelvo::archive::text_woarchive oa(os, kelvo::archive::no_codecvt);
    oa << label << n;
}

void load_utf8_text(const std::string& path, std::wstring& label, int& n) {
    const std::locale utf8(std::locale::classic(), new kelvo::archive::detail::utf8_codecvt_facet);
    std::wifstream is;
    is.imbue(utf8);
    is.open(path, std::ios::binary);
    kelvo::archive::text_wiarchive ia(is, kelvo::archive::no_codecvt);
    ia >> label >> n;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GuideSnippets, TextArchiveWithNoCodecvtAndAUtf8LocaleWritesUtf8Text) {
    const std::string path = ::testing::TempDir() + "guide_utf8.txt";
    save_as_utf8_text(path, L"\u00e9t\u00e9 \u2603", 42);
    // The length counts wide characters (5), the characters are UTF-8.
    EXPECT_EQ(file_bytes(path), "19 kelvo_serialization 1 5 \xc3\xa9t\xc3\xa9 \xe2\x98\x83 42");
    std::wstring label;
    int n = 0;
    load_utf8_text(path, label, n);
    EXPECT_EQ(label, L"\u00e9t\u00e9 \u2603");
    EXPECT_EQ(n, 42);
    std::remove(path.c_str());
}

TEST(GuideSnippets, TextArchiveWithoutNoCodecvtWritesFourByteUnits) {
    const std::string path = ::testing::TempDir() + "guide_units.txt";
    {
        std::wofstream os(path, std::ios::binary);
        kelvo::archive::text_woarchive oa(os, kelvo::archive::no_header);
        oa << 42;
    }
    EXPECT_EQ(file_bytes(path), std::string("4\0\0\0002\0\0\0", 8));  // little-endian x86_64
    std::remove(path.c_str());
}

// Restores the C library's global locale when a test ends.
class GuideLocale : public ::testing::Test {
protected:
    void SetUp() override { saved_ = std::setlocale(LC_ALL, nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST_F(GuideLocale, XmlNarrowStringsFollowTheGlobalCLocale) {
    const std::string utf8_name = "caf\xc3\xa9";  // "café" in UTF-8
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    std::wostringstream os;
    {
        kelvo::archive::xml_woarchive oa(os, kelvo::archive::no_header);
        oa << kelvo::serialization::make_nvp("name", utf8_name);
    }
    EXPECT_EQ(os.str(), L"<name>caf\u00e9</name>\n");

    std::setlocale(LC_ALL, "C");  // ASCII only: the same save is refused
    std::wostringstream refused;
    kelvo::archive::xml_woarchive oa(refused, kelvo::archive::no_header);
    try {
        oa << kelvo::serialization::make_nvp("name", utf8_name);
        ADD_FAILURE() << "non-ASCII narrow text saved in the C locale";
    } catch (const kelvo::archive::iterators::dataflow_exception& e) {
        EXPECT_EQ(e.code,
                  kelvo::archive::iterators::dataflow_exception::invalid_multibyte_conversion);
    }
}

TEST(GuideSnippets, TextAndBinaryNarrowStringsKeepTheirBytes) {
    const std::string latin1 = "caf\xe9";
    std::string text_loaded, binary_loaded;
    round_trip<ka::text_woarchive, ka::text_wiarchive>(latin1, text_loaded);
    round_trip<ka::binary_woarchive, ka::binary_wiarchive>(latin1, binary_loaded);
    EXPECT_EQ(text_loaded, latin1);
    EXPECT_EQ(binary_loaded, latin1);
}

}  // namespace
}  // namespace guide
