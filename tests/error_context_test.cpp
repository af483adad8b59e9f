// Where an error happened (where()), across the six archives: the path of named items down to
// the failing one, the class involved and the position in the stream; and what an archive does
// once an exception has left one of its saves or loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace errctx {

// No class version is declared for book or library, so a reader knows them at version 0. The item
// names `title` and `year` are what the expected paths are made of.
struct book {
    std::wstring title;
    int year = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(title) & KELVO_NVP(year);
    }
};

struct library {
    std::vector<book> items;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(items);
    }
};

// Stored like library, but at a version the reader does not know yet.
struct library_v3 {
    std::vector<book> items;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(items);
    }
};
// Inherits the serialize() of book, so it stores the same items and differs in the class version
// declared below.
struct book_v3 : book {};
// Here the container keeps version 0 and its elements have version 3, so a reader using library
// accepts the outer object and fails at the first book.
struct library_of_v3_books {
    std::vector<book_v3> items;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(items);
    }
};

// Books whose stored count claims more elements than follow it.
struct claims_more {
    std::vector<book> items;
};
// Uses the item name `items`, as library does, so its output can be read as a library.
struct library_claiming_more {
    claims_more items;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(items);
    }
};

// Abstract, yet exported below under the key "pet": that gives the loading test a key that is
// known but whose class cannot be created.
struct animal {
    virtual ~animal() = default;
    virtual int legs() const = 0;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
struct cat : animal {  // not exported
    int legs() const override { return 4; }
};
struct dog : animal {
    int legs() const override { return 4; }
};
// The pointer is to the base class, so the archive has to record which class the object really is.
struct zoo {
    std::unique_ptr<animal> pet;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(pet);
    }
};

// A map whose stored keys repeat, and pointers into its elements.
struct shelf {
    // The map keeps one element for each key, so a repeated key in the archive leaves one stored
    // book without a place.
    std::map<int, book> by_year;
    std::vector<book*> refs;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(by_year) & KELVO_NVP(refs);
    }
};
// Writes what shelf reads, under the same item names. A vector of pairs can hold the same key
// twice, which a map cannot.
struct shelf_with_pairs {
    std::vector<std::pair<int, book>> by_year;
    std::vector<book*> refs;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(by_year) & KELVO_NVP(refs);
    }
};

// A linked list in which each `next` is saved inside the node before it, so the nesting grows with
// the length of the list.
struct deep_node {
    int value = 0;
    std::unique_ptr<deep_node> next;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value) & KELVO_NVP(next);
    }
};

// Application code that fails in the middle of a save.
struct failing {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {
        // Thrown after the archive has begun the item and before the object has stored anything of
        // its own.
        throw std::runtime_error("application failure");
    }
};

}  // namespace errctx

// Versions above the 0 that the reader has for library and book; the expected messages quote both
// numbers.
KELVO_CLASS_VERSION(errctx::library_v3, 3);
KELVO_CLASS_VERSION(errctx::book_v3, 3);
KELVO_CLASS_EXPORT(errctx::dog, "dog")
KELVO_CLASS_EXPORT(errctx::animal, "pet")

template <>
struct kelvo::serialization::value_serializer<errctx::claims_more> {
    template <class Archive>
    static void save(Archive& ar, const errctx::claims_more& c) {
        // The stored count is two higher than the number of books written. With three books it
        // says five, so items[0] to items[2] load and items[3] is the first one missing.
        kelvo::serialization::detail::save_count(ar, c.items.size() + 2);
        for (const auto& b : c.items)
            kelvo::serialization::detail::save_named(ar, "item", b);
    }
    // Empty because the tests save this type and read the result back as a library.
    template <class Archive>
    static void load(Archive&, errctx::claims_more&) {}
};

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;
using namespace errctx;

enum class format { text, binary, xml };

const char* name_of(format f) {
    return f == format::text ? "text" : f == format::binary ? "binary" : "xml";
}

// Saves `t` as a single named item in a fresh archive of the chosen format and returns the
// characters written.
template <class T>
std::wstring saved(format f, const T& t, const char* name = "library") {
    std::wostringstream os;
    {
        if (f == format::text) {
            ka::text_woarchive oa(os);
            oa << make_nvp(name, t);
        } else if (f == format::binary) {
            ka::binary_woarchive oa(os);
            oa << make_nvp(name, t);
        } else {
            ka::xml_woarchive oa(os);
            oa << make_nvp(name, t);
        }
    }
    // Read after the inner scope has destroyed the archive, so the text includes what the
    // destructor adds to finish the document.
    return os.str();
}

// The reverse of saved(). Exceptions pass through to the caller, which normally runs this inside
// failure_of(). `flags` goes to the archive's constructor; the tag mismatch test uses it to turn
// on tag checking.
template <class T>
void load(format f, const std::wstring& in, T& t, const char* name = "library",
          unsigned int flags = 0) {
    std::wistringstream is(in);
    if (f == format::text) {
        ka::text_wiarchive ia(is, flags);
        ia >> make_nvp(name, t);
    } else if (f == format::binary) {
        ka::binary_wiarchive ia(is, flags);
        ia >> make_nvp(name, t);
    } else {
        ka::xml_wiarchive ia(is, flags);
        ia >> make_nvp(name, t);
    }
}

// What failure_of() keeps of an exception. The code stays -1 when nothing was thrown, and `where`
// is a copy, so it remains usable after the exception is gone.
struct caught {
    int code = -1;
    std::string where;
};

// Runs `f` and returns the code and place of the archive or dataflow exception it throws. If it
// throws nothing, the test is marked as failed and the default result is returned. Exceptions of
// other types are not caught here.
caught failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const ka::archive_exception& e) {
        return {e.code, e.where()};
    } catch (const ka::iterators::dataflow_exception& e) {
        return {e.code, e.where()};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// The position part for a failure at the end of `in`: the offset of its end for the text and
// binary readers, the line of its end for the XML reader.
std::string position_at_end(format f, const std::wstring& in) {
    // The text and binary readers count characters of the wide stream, so the offset at the end is
    // simply the length.
    if (f != format::xml) return "offset " + std::to_string(in.size());
    return "line " + std::to_string(std::count(in.begin(), in.end(), L'\n') + 1);
}

std::string line_of(const std::wstring& in, std::size_t at) {
    return "line " +
           std::to_string(
               std::count(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at), L'\n') + 1);
}

// How a class key of three characters appears in the stream: as wide characters in text and
// XML, as one unit of packed bytes (zero padded) in binary.
std::wstring key_units(format f, const char* key) {
    if (f != format::binary) return std::wstring(key, key + 3);
    // The first character goes into the lowest byte and the fourth byte stays zero: "dog" (64 6F
    // 67) becomes 0x00676F64.
    std::uint32_t unit = 0;
    for (int i = 0; i != 3; ++i)
        unit |= std::uint32_t(static_cast<unsigned char>(key[i])) << (8 * i);
    return std::wstring(1, static_cast<wchar_t>(unit));
}

// The titles differ so that a test can search the saved text for one of them and damage a chosen
// book.
library three_books() {
    return library{{{L"first", 1999}, {L"second", 2004}, {L"third", 2011}}};
}

class ErrorContext : public ::testing::TestWithParam<format> {};

// Runs each test of the suite once per format and puts the format's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Formats, ErrorContext,
                         ::testing::Values(format::text, format::binary, format::xml),
                         [](const auto& param_info) {
                             return std::string(name_of(param_info.param));
                         });

TEST_P(ErrorContext, StreamCutShortNamesTheItemTheClassAndThePosition) {
    const format f = GetParam();
    const std::wstring whole = saved(f, three_books());
    // Keeps the text up to "thi" of the last title, so the failure falls inside items[2].title,
    // after two complete books.
    const std::wstring cut = whole.substr(0, whole.find(L"third") + 3);
    library back;
    const caught c = failure_of([&] { load(f, cut, back); });
    // The XML reader meets text it cannot parse, while the others run out of characters, hence the
    // two codes.
    EXPECT_EQ(c.code, f == format::xml ? int(ka::xml_archive_exception::unrecognized_xml_syntax)
                                       : int(ka::archive_exception::stream_error));
    EXPECT_EQ(c.where, "library.items[2].title; class errctx::book; " + position_at_end(f, cut));
}

TEST_P(ErrorContext, LyingCountNamesTheFirstMissingElement) {
    const format f = GetParam();
    const library_claiming_more liar{claims_more{three_books().items}};
    const std::wstring in = saved(f, liar);
    library back;
    const caught c = failure_of([&] { load(f, in, back); });
    // Which error ends the load is left open; the test asks that there is one and that it names
    // the right element.
    EXPECT_NE(c.code, -1);
    const std::string where = c.where;
    // rfind() with a start of 0 can match at the beginning alone, so this tests for a prefix. The
    // tests below use it the same way, because the position that follows depends on the format.
    EXPECT_EQ(where.rfind("library.items[3]", 0), 0u) << where;
}

TEST_P(ErrorContext, UnsupportedVersionNamesTheClassAndBothVersions) {
    const format f = GetParam();
    // Saved under the name "library" at version 3 and read back as library, so the refusal comes
    // at the outermost item, before any element.
    const std::wstring in = saved(f, library_v3{three_books().items});
    library back;
    const caught c = failure_of([&] { load(f, in, back); });
    EXPECT_EQ(c.code, ka::archive_exception::unsupported_version);
    const std::string where = c.where;
    EXPECT_EQ(where.rfind("library; class errctx::library; stored version 3, newest known 0; ", 0),
              0u)
        << where;

    // Now the outer class has a version the reader knows and the elements do not, so the path must
    // lead to items[0] and the class must be book.
    library_of_v3_books v3;
    v3.items.resize(2);
    const std::wstring books = saved(f, v3);
    const caught inner = failure_of([&] { load(f, books, back); });
    EXPECT_EQ(inner.code, ka::archive_exception::unsupported_version);
    EXPECT_EQ(
        std::string(inner.where)
            .rfind("library.items[0]; class errctx::book; stored version 3, newest known 0; ", 0),
        0u)
        << inner.where;
}

// With a limit of 2, `library` and its `items` are let through and the first book, one level
// further down, is refused. Saving and loading must name the same place.
TEST_P(ErrorContext, DepthLimitOnSavingAndLoading) {
    const format f = GetParam();
    const library lib = three_books();
    const caught saving = failure_of([&] {
        std::wostringstream os;
        // Builds the archives here instead of calling saved(), because the limit must be set
        // between construction and the first save.
        if (f == format::text) {
            ka::text_woarchive oa(os);
            oa.set_depth_limit(2);
            oa << make_nvp("library", lib);
        } else if (f == format::binary) {
            ka::binary_woarchive oa(os);
            oa.set_depth_limit(2);
            oa << make_nvp("library", lib);
        } else {
            ka::xml_woarchive oa(os);
            oa.set_depth_limit(2);
            oa << make_nvp("library", lib);
        }
    });
    EXPECT_EQ(saving.code, ka::archive_exception::stream_error);
    const std::string expected =
        "library.items[0]; class errctx::book; nesting deeper than the depth limit; offset ";
    EXPECT_EQ(saving.where.rfind(expected, 0), 0u) << saving.where;

    // Saved without the lowered limit, so the input is complete and the failure below comes from
    // the reader's own limit.
    const std::wstring in = saved(f, lib);
    const caught loading = failure_of([&] {
        std::wistringstream is(in);
        library back;
        if (f == format::text) {
            ka::text_wiarchive ia(is);
            ia.set_depth_limit(2);
            ia >> make_nvp("library", back);
        } else if (f == format::binary) {
            ka::binary_wiarchive ia(is);
            ia.set_depth_limit(2);
            ia >> make_nvp("library", back);
        } else {
            ka::xml_wiarchive ia(is);
            ia.set_depth_limit(2);
            ia >> make_nvp("library", back);
        }
    });
    EXPECT_EQ(loading.code, ka::archive_exception::stream_error);
    // The XML reader reports a line instead of an offset, so the last seven characters, "offset ",
    // are cut from the expected prefix.
    const std::string prefix =
        f == format::xml ? expected.substr(0, expected.size() - 7) : expected;
    EXPECT_EQ(loading.where.rfind(prefix, 0), 0u) << loading.where;
}

// Three failures of the class lookup share one code and are told apart by the text in where(): a
// class without an export, an unknown key, and a known key whose class cannot be created.
TEST_P(ErrorContext, UnexportedClassOnSavingAndUnknownKeyOnLoading) {
    const format f = GetParam();
    zoo z;
    z.pet = std::make_unique<cat>();
    const caught saving = failure_of([&] { saved(f, z, "zoo"); });
    EXPECT_EQ(saving.code, ka::archive_exception::unregistered_class);
    EXPECT_EQ(
        saving.where.rfind("zoo.pet; class errctx::cat; not exported (KELVO_CLASS_EXPORT); ", 0),
        0u)
        << saving.where;

    z.pet = std::make_unique<dog>();
    std::wstring in = saved(f, z, "zoo");
    // The key "dog" becomes "cow", which no module exports.
    const std::size_t key = in.find(key_units(f, "dog"));
    // Without this check a missing key would make replace() throw, and the test would end with an
    // unrelated error.
    ASSERT_NE(key, std::wstring::npos);
    // Both keys take the same number of characters, one in binary and three in the other formats,
    // so the rest of the archive keeps its layout.
    in.replace(key, key_units(f, "dog").size(), key_units(f, "cow"));
    zoo back;
    const caught loading = failure_of([&] { load(f, in, back, "zoo"); });
    EXPECT_EQ(loading.code, ka::archive_exception::unregistered_class);
    EXPECT_EQ(loading.where.rfind("zoo.pet; class cow; no loaded module exports this key; ", 0), 0u)
        << loading.where;

    // An exported class that cannot be created (abstract here; a class without a default
    // constructor alike) is told apart from one that is not exported.
    in.replace(key, key_units(f, "cow").size(), key_units(f, "pet"));
    const caught abstract = failure_of([&] { load(f, in, back, "zoo"); });
    EXPECT_EQ(abstract.code, ka::archive_exception::unregistered_class);
    EXPECT_EQ(
        abstract.where.rfind(
            "zoo.pet; class pet; cannot be created: no default constructor, or abstract; ", 0),
        0u)
        << abstract.where;
}

TEST_P(ErrorContext, PointerToAnElementDroppedAsADuplicateKey) {
    const format f = GetParam();
    shelf_with_pairs s;
    // Both pairs have the key 1999, so when they are read into a map the second book finds its key
    // taken and is dropped.
    s.by_year = {{1999, {L"first", 1999}}, {1999, {L"again", 1999}}};
    // Points to the book of the second pair, the one the map drops. The address is taken after the
    // vector is filled, since growing it could move the elements.
    s.refs = {&s.by_year[1].second};
    const std::wstring in = saved(f, s, "shelf");
    shelf back;
    const caught c = failure_of([&] { load(f, in, back, "shelf"); });
    EXPECT_EQ(c.code, ka::archive_exception::pointer_conflict);
    EXPECT_EQ(c.where.rfind("shelf.refs[0]; class errctx::book; ", 0), 0u) << c.where;
}

TEST(ErrorContextXml, TagMismatchNamesTheElementAndItsLine) {
    const std::wstring whole = saved(format::xml, three_books());
    std::wstring in = whole;
    // The first end tag of a year after the title "second", which is the one that closes
    // items[1].year.
    const std::size_t second = in.find(L"</year>", in.find(L"second"));
    // The misspelt tag has the same seven characters in another order, so the index still marks
    // the failing line.
    in.replace(second, 7, L"</yaer>");
    library back;
    // The names of end tags are compared under this flag, so the load has to ask for it.
    const caught c = failure_of([&] { load(format::xml, in, back, "library", ka::tag_checking); });
    EXPECT_EQ(c.code, ka::archive_exception::stream_error);
    EXPECT_EQ(c.where, "library.items[1].year; class errctx::book; " + line_of(in, second));
}

TEST(ErrorContextXml, LineOfAFailureInAFile) {
    // A file stream counts its position in bytes of UTF-8; the line is found all the same.
    const std::wstring whole = saved(format::xml, three_books());
    std::wstring in = whole;
    const std::size_t at = in.find(L"<year>", in.find(L"third"));
    in.replace(at, 6, L"<year>\u00e9\u00e9x");
    const std::string path = ::testing::TempDir() + "kelvo_error_context.xml";
    {
        // The scope closes the file, so its whole content is on disk before it is opened for
        // reading.
        std::wofstream out(path);
        // The locale has to be in place before the first character is written, or the accented
        // letters would not be converted to UTF-8.
        out.imbue(std::locale(std::locale::classic(), new ka::detail::utf8_codecvt_facet));
        out << in;
    }
    std::wifstream is(path);
    library back;
    std::string where;
    try {
        ka::xml_wiarchive ia(is);
        ia >> make_nvp("library", back);
        ADD_FAILURE() << "no exception";
    } catch (const ka::archive_exception& e) {
        where = e.where();
    }
    std::remove(path.c_str());
    // Computed from the characters in memory, not from the file, which gives a line number that
    // does not depend on the encoding.
    const std::string line = line_of(in, at);
    EXPECT_NE(where.find(line), std::string::npos) << where << " expected " << line;
    EXPECT_EQ(where.rfind("library.items[2].year; ", 0), 0u) << where;
}

TEST(ErrorContext, NothingIsRecordedForAnErrorOutsideASaveOrLoad) {
    EXPECT_STREQ(ka::archive_exception(ka::archive_exception::stream_error).where(), "");
    // The text has no valid archive header, so the constructor throws before any named item has
    // been started and there is no path to report.
    std::wistringstream is(L"not an archive");
    try {
        ka::text_wiarchive ia(is);
        ADD_FAILURE();
    } catch (const ka::archive_exception& e) {
        EXPECT_STREQ(e.where(), "");
        const ka::archive_exception copy = e;  // copies share the trace and never throw
        static_assert(std::is_nothrow_copy_constructible_v<ka::archive_exception>);
        EXPECT_STREQ(copy.where(), e.where());
    }
}

// Checks that a long path is shortened in the middle: its first 16 names and its last ones are
// kept, with the number of names left out between them.
TEST(ErrorContext, ADeepPathShowsBothEnds) {
    auto head = std::make_unique<deep_node>();
    deep_node* last = head.get();
    // Adds 100 nodes after the head, 101 in total. `last` follows the tail without owning it; each
    // node owns the next one.
    for (int i = 0; i < 100; ++i) {
        last->next = std::make_unique<deep_node>();
        last = last->next.get();
    }
    std::wostringstream os;
    ka::text_woarchive oa(os);
    // High enough for the save to get deep into the list before it is refused, so that the path is
    // long enough to be shortened.
    oa.set_depth_limit(120);
    const caught c = failure_of([&] { oa << make_nvp("list", head); });
    std::string expected = "list";
    // "list" and fifteen ".next" make the 16 names expected before the gap.
    for (int i = 0; i < 15; ++i)
        expected += ".next";
    expected += "...(";
    EXPECT_EQ(c.where.rfind(expected, 0), 0u) << c.where;
    // The number before " more" is not checked, just that the path goes on with its innermost
    // names after the gap.
    EXPECT_NE(c.where.find(" more).next.next"), std::string::npos) << c.where;
}

// An archive after an exception: every further operation throws the same exception again.

class AfterAnException : public ::testing::TestWithParam<format> {};

// Same three formats and test names as for ErrorContext; gtest needs a separate instantiation for
// each suite.
INSTANTIATE_TEST_SUITE_P(Formats, AfterAnException,
                         ::testing::Values(format::text, format::binary, format::xml),
                         [](const auto& param_info) {
                             return std::string(name_of(param_info.param));
                         });

// Round 0 saves the object that throws; rounds 1 and 2 save a plain number that would be fine on
// its own. `seen` gets the text of the exception or "saved" for each round, so an archive that
// recovered would show up as "saved".
template <class Archive>
void save_after_application_failure(std::wostream& os, std::vector<std::string>& seen) {
    Archive oa(os);
    const int value = 1;
    const failing bad;
    for (int round = 0; round != 3; ++round) {
        try {
            if (round == 0)
                oa << make_nvp("bad", bad);
            else
                oa << make_nvp("value", value);
            seen.push_back("saved");
        } catch (const std::runtime_error& e) {
            seen.push_back(e.what());
        }
    }
}

TEST_P(AfterAnException, ApplicationFailureRefusesEveryLaterSave) {
    std::wostringstream os;
    std::vector<std::string> seen;
    if (GetParam() == format::text)
        save_after_application_failure<ka::text_woarchive>(os, seen);
    else if (GetParam() == format::binary)
        save_after_application_failure<ka::binary_woarchive>(os, seen);
    else
        save_after_application_failure<ka::xml_woarchive>(os, seen);
    // The number saves must throw the application's own exception again, not an archive error, so
    // the same text is expected three times.
    EXPECT_EQ(seen, std::vector<std::string>(3, "application failure"));
    if (GetParam() == format::xml) {
        // The unfinished document has no root end tag.
        EXPECT_EQ(os.str().find(L"</kelvo_serialization>"), std::wstring::npos) << os.str();
        // The start tag did reach the stream, so the missing end tag above is not due to an empty
        // output.
        EXPECT_NE(os.str().find(L"<bad"), std::wstring::npos) << os.str();
    }
}

// Returns one entry per attempt: the code of the archive exception, or -1 if the save went
// through.
template <class Archive>
std::vector<int> codes_after_stream_failure(std::wostream& os) {
    std::vector<int> codes;
    Archive oa(os);
    const library lib = three_books();
    // Set after the archive is constructed, so the constructor meets a good stream and the failure
    // belongs to the first save.
    os.setstate(std::ios_base::badbit);
    for (int round = 0; round != 2; ++round) {
        try {
            oa << make_nvp("library", lib);
            codes.push_back(-1);
        } catch (const ka::archive_exception& e) {
            codes.push_back(e.code);
        }
        os.clear();  // a good stream again: the archive still refuses
    }
    return codes;
}

TEST_P(AfterAnException, StreamFailureRefusesEveryLaterSave) {
    std::wostringstream os;
    std::vector<int> codes;
    if (GetParam() == format::text)
        codes = codes_after_stream_failure<ka::text_woarchive>(os);
    else if (GetParam() == format::binary)
        codes = codes_after_stream_failure<ka::binary_woarchive>(os);
    else
        codes = codes_after_stream_failure<ka::xml_woarchive>(os);
    // The second attempt runs on a cleared stream, so its error can come from the archive's memory
    // of the first one and not from the stream.
    EXPECT_EQ(codes, std::vector<int>(2, ka::archive_exception::stream_error));
    if (GetParam() == format::xml) {
        // Looked at after the archive is destroyed: the destructor must not finish a document
        // whose save failed.
        EXPECT_EQ(os.str().find(L"</kelvo_serialization>"), std::wstring::npos) << os.str();
    }
}

TEST_P(AfterAnException, FailedLoadRefusesEveryLaterLoad) {
    const format f = GetParam();
    std::wostringstream os;
    {
        // The library is stored at version 3 and a valid number follows it, so the second load
        // would have something to read if the archive went on.
        const library_v3 lib{three_books().items};
        const int value = 7;
        if (f == format::text) {
            ka::text_woarchive oa(os);
            oa << make_nvp("library", lib) << make_nvp("value", value);
        } else if (f == format::binary) {
            ka::binary_woarchive oa(os);
            oa << make_nvp("library", lib) << make_nvp("value", value);
        } else {
            ka::xml_woarchive oa(os);
            oa << make_nvp("library", lib) << make_nvp("value", value);
        }
    }
    // The library of a newer version is refused; the number after it is not loaded either.
    std::wistringstream is(os.str());
    std::vector<std::string> wheres;
    // A generic lambda, so one body serves the three reader types. It takes the archive by
    // reference because both rounds must use the same object.
    const auto attempt = [&](auto& ia) {
        std::vector<std::string> codes;
        for (int round = 0; round != 2; ++round) {
            try {
                if (round == 0) {
                    library back;
                    ia >> make_nvp("library", back);
                } else {
                    int value = 0;
                    ia >> make_nvp("value", value);
                }
                codes.push_back("loaded");
            } catch (const ka::archive_exception& e) {
                // The message stands for the exception here, and `wheres` keeps its place beside
                // it. A load that succeeds adds "loaded" and leaves `wheres` alone.
                codes.push_back(e.what());
                wheres.push_back(e.where());
            }
        }
        return codes;
    };
    std::vector<std::string> codes;
    if (f == format::text) {
        ka::text_wiarchive ia(is);
        codes = attempt(ia);
    } else if (f == format::binary) {
        ka::binary_wiarchive ia(is);
        codes = attempt(ia);
    } else {
        ka::xml_wiarchive ia(is);
        codes = attempt(ia);
    }
    // ASSERT ends the test on a wrong size, so the indexing below stays in range.
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_NE(codes[0], "loaded");
    // The second load must repeat the version error of the first, although the number itself is
    // well formed.
    EXPECT_EQ(codes[1], codes[0]);
    // Two entries mean that both rounds threw an archive exception.
    ASSERT_EQ(wheres.size(), 2u);
    EXPECT_EQ(wheres[1], wheres[0]);  // the same exception
}

}  // namespace
