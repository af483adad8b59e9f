// What the newer standard type families write, character for character, and how their readers
// refuse what a writer never writes.
#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <forward_list>
#include <limits>
#include <memory>
#include <queue>
#include <sstream>
#include <stack>
#include <string>
#include <valarray>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using code = ka::archive_exception::exception_code;

// The body as a writer leaves it: without the header and the codecvt facet, the string starts at
// the value itself, so expected strings can be compared whole. The name "v" becomes the tag in the
// XML forms.
template <class OArchive, class T>
std::wstring saved(const T& t) {
    std::wostringstream os;
    {
        // The inner block destroys the archive before the string is taken, so whatever its
        // destructor still writes or flushes is part of the result.
        OArchive oa(os, ka::no_header | ka::no_codecvt);
        oa << ks::make_nvp("v", t);
    }
    return os.str();
}

// The units of a binary archive body, as numbers.
template <class T>
std::vector<std::uint32_t> binary_units(const T& t) {
    // One wchar_t becomes one 32-bit number. A 64-bit count therefore shows as two entries, the
    // low half first: a count of 3 reads {3, 0}.
    const std::wstring s = saved<ka::binary_woarchive>(t);
    return std::vector<std::uint32_t>(s.begin(), s.end());
}

// Loads into the caller's object and lets exceptions pass, so a test can both take the error code
// and look at what a refused load left in the target.
template <class IArchive, class T>
void load_from(const std::wstring& body, T& t) {
    std::wistringstream is(body);
    IArchive ia(is, ka::no_header | ka::no_codecvt);
    ia >> ks::make_nvp("v", t);
}

// The reverse of binary_units: builds a binary body from numbers, one wchar_t each. This needs a
// 32-bit wchar_t, since units such as 0xCCCCCCCD use the whole width.
std::wstring units_of(std::initializer_list<std::uint32_t> units) {
    std::wstring s;
    for (const std::uint32_t u : units)
        s.push_back(static_cast<wchar_t>(u));
    return s;
}

// Turns an expected exception into its code so that it can be compared in one line. When nothing
// is thrown it records a failure and returns -1. The XML exceptions arrive here through their base
// class, and exceptions of other types pass on to the test framework.
template <class F>
int error_of(F f) {
    try {
        f();
    } catch (const ka::archive_exception& e) {
        return e.code;
    }
    ADD_FAILURE() << "no exception";
    return -1;
}

// The target is value-initialized, which gives plain types such as std::byte a defined start, and
// is dropped afterwards. Tests that check what a refused load leaves behind call load_from on
// their own object instead.
template <class T>
int text_refusal(const wchar_t* body) {
    return error_of([&] {
        T t{};
        load_from<ka::text_wiarchive>(body, t);
    });
}

// One row of the table below. The name only labels a failure; expected and actual rows are paired
// by their position.
struct layout_case {
    const char* row;
    std::wstring text;
    std::wstring xml;
};

template <class T>
layout_case layout(const char* row, const T& t) {
    return {row, saved<ka::text_woarchive>(t), saved<ka::xml_woarchive>(t)};
}

TEST(StandardTypesLayout, TextAndXmlForms) {
    std::bitset<10> bits;
    // The bits are written from the highest index down, so in 1000000010 the leftmost 1 is bit 9
    // and the other is bit 1.
    bits.set(1).set(9);
    // Pushing 1, 3, 2 leaves the underlying vector as 3 1 2: the 3 rises above the 1, and the 2
    // stays below the 3. The archive holds that order, not the order of pushing or a sorted one.
    std::priority_queue<int> heap;
    for (int v : {1, 3, 2})
        heap.push(v);
    std::stack<int> stack;
    stack.push(7);
    stack.push(8);
    std::shared_ptr<int> shared = std::make_shared<int>(42);
    // The shared_ptr has to outlive the saving of this weak_ptr. An expired one would have no
    // object to write, and the row expects the same form as for the shared_ptr.
    std::weak_ptr<int> weak = shared;
    // In the pointer rows the text tokens match the XML attributes in order: "0 1 0" is class_id,
    // tracking_level and version, the next 0 is the object id, and 42 is the value. The u16string
    // row counts 3 units in text, because U+1D11E takes a surrogate pair, while XML writes that
    // pair as one character.
    const layout_case cases[] = {
        {"bitset<10>", L"10 10 1000000010",
         L"<v>\n\t<size>10</size>\n\t<bits>1000000010</bits>\n</v>\n"},
        {"milliseconds", L"1 1000 1500",
         L"<v>\n\t<num>1</num>\n\t<den>1000</den>\n\t<count>1500</count>\n</v>\n"},
        {"time_point<system_clock, seconds>", L"1 1 -5",
         L"<v>\n\t<num>1</num>\n\t<den>1</den>\n\t<count>-5</count>\n</v>\n"},
        {"forward_list<int>", L"2 1 2",
         L"<v>\n\t<count>2</count>\n\t<item>1</item>\n\t"
         L"<item>2</item>\n</v>\n"},
        {"priority_queue<int>: heap order", L"3 3 1 2",
         L"<v>\n\t<count>3</count>\n\t<item>3</item>\n\t<item>1</item>\n\t<item>2</item>\n"
         L"</v>\n"},
        {"stack<int>: bottom first", L"2 7 8",
         L"<v>\n\t<count>2</count>\n\t<item>7</item>\n\t<item>8</item>\n</v>\n"},
        {"valarray<short>", L"2 -1 2",
         L"<v>\n\t<count>2</count>\n\t<item>-1</item>\n\t<item>2</item>\n</v>\n"},
        {"atomic<int>", L"5", L"<v>5</v>\n"},
        {"long double", L"0.100000000000000000001", L"<v>0.100000000000000000001</v>\n"},
        {"u16string: units", L"3 a\xD834\xDD1E", L"<v>a\U0001D11E</v>\n"},
        {"u32string", L"2 a\U0001D11E", L"<v>a\U0001D11E</v>\n"},
        {"byte", L"171", L"<v>171</v>\n"},
        {"path", L"4 /a b", L"<v>/a b</v>\n"},
        {"shared_ptr<int>", L"0 1 0\n0 42",
         L"<v class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">42</v>\n"},
        {"weak_ptr<int>", L"0 1 0\n0 42",
         L"<v class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">42</v>\n"},
        {"unique_ptr<string>", L"0 1 0\n0 2 hi",
         L"<v class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">hi</v>\n"},
        {"null shared_ptr<int>", L"-1", L"<v class_id=\"-1\"></v>\n"},
    };
    const layout_case actual[] = {
        layout("bitset<10>", bits),
        layout("milliseconds", std::chrono::milliseconds(1500)),
        layout("time_point<system_clock, seconds>",
               std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>(
                   std::chrono::seconds(-5))),
        layout("forward_list<int>", std::forward_list<int>{1, 2}),
        layout("priority_queue<int>: heap order", heap),
        layout("stack<int>: bottom first", stack),
        layout("valarray<short>", std::valarray<short>{-1, 2}),
        layout("atomic<int>", std::atomic<int>(5)),
        layout("long double", 0.1L),
        layout("u16string: units", std::u16string(u"a\U0001D11E")),
        layout("u32string", std::u32string(U"a\U0001D11E")),
        layout("byte", std::byte{0xAB}),
        layout("path", std::filesystem::path("/a b")),
        layout("shared_ptr<int>", shared),
        layout("weak_ptr<int>", weak),
        layout("unique_ptr<string>", std::make_unique<std::string>("hi")),
        layout("null shared_ptr<int>", std::shared_ptr<int>()),
    };
    // This compares the lengths only. Since rows are matched by index, a new row has to go at the
    // same place in both tables.
    static_assert(std::size(cases) == std::size(actual));
    for (std::size_t i = 0; i != std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].row);
        EXPECT_EQ(actual[i].text, cases[i].text);
        EXPECT_EQ(actual[i].xml, cases[i].xml);
    }
}

TEST(StandardTypesLayout, BinaryForms) {
    // The x86 extended format: its descriptor, then 16 bytes with the padding zeroed.
    EXPECT_EQ(binary_units(0.1L),
              (std::vector<std::uint32_t>{0x1040, 0xCCCCCCCD, 0xCCCCCCCC, 0x3FFB, 0}));
    // Raw blocks: the count, then the units' or bytes' images.
    EXPECT_EQ(binary_units(std::u16string(u"a\U0001D11E")),
              (std::vector<std::uint32_t>{3, 0, 0xD8340061, 0xDD1E}));
    // Each UTF-32 unit fills a whole wide unit, so nothing is packed, unlike the UTF-16 string
    // above, where 0x61 and 0xD834 share the unit 0xD8340061.
    EXPECT_EQ(binary_units(std::u32string(U"a\U0001D11E")),
              (std::vector<std::uint32_t>{2, 0, 0x61, 0x1D11E}));
    // Bytes are packed four to a unit, the first in the lowest place: 1, 2, 3, 4 give 0x04030201.
    // The fifth byte gets a unit of its own, filled up with zeros.
    EXPECT_EQ(binary_units(std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3},
                                                  std::byte{4}, std::byte{5}}),
              (std::vector<std::uint32_t>{5, 0, 0x04030201, 5}));
    const std::byte c_array[3] = {std::byte{0xAA}, std::byte{0xBB}, std::byte{0xCC}};
    // A C array carries its count as well, although its length is fixed by the type.
    EXPECT_EQ(binary_units(c_array), (std::vector<std::uint32_t>{3, 0, 0xCCBBAA}));
    EXPECT_EQ(binary_units(std::valarray<short>{1, 2, 3}),
              (std::vector<std::uint32_t>{3, 0, 0x20001, 3}));
    // Single values and pointers to values as in the other formats.
    EXPECT_EQ(binary_units(std::byte{0xAB}), (std::vector<std::uint32_t>{0xAB}));
    // The same sequence as the text form "0 1 0\n0 42", one unit for each token.
    EXPECT_EQ(binary_units(std::make_shared<int>(42)),
              (std::vector<std::uint32_t>{0, 1, 0, 0, 42}));
    // The value 0x202 has bits 1 and 9 set. The size 10 and the length 10 of the digit string each
    // take two units, then the characters follow four to a unit: "1000" is 0x30303031, "0000" is
    // 0x30303030 and "10" is 0x3031.
    EXPECT_EQ(binary_units(std::bitset<10>(0x202)),
              (std::vector<std::uint32_t>{10, 0, 10, 0, 0x30303031, 0x30303030, 0x3031}));
}

TEST(StandardTypesLayout, StoredValuesLoadOnlyIntoTheTypeTheyWereSavedFrom) {
    // A bitset states its size and then the length of its digit string, and the two are checked
    // apart. A wrong size, 11 for 10, has its own code; the next three rows have the right size
    // but a wrong length or a character other than 0 and 1.
    EXPECT_EQ(text_refusal<std::bitset<10>>(L"11 11 10000000010"), code::array_size_too_short);
    EXPECT_EQ(text_refusal<std::bitset<10>>(L"10 9 100000001"), code::stream_error);
    EXPECT_EQ(text_refusal<std::bitset<10>>(L"10 10 10000000x0"), code::stream_error);
    EXPECT_EQ(text_refusal<std::bitset<10>>(L"10 11 10000000101"), code::stream_error);
    // Seconds never load as milliseconds, nor one clock rate as another.
    EXPECT_EQ(text_refusal<std::chrono::milliseconds>(L"1 1 1500"), code::stream_error);
    // 2/2000 is the same ratio as 1/1000 but is not how the period is written, since std::ratio
    // keeps lowest terms. The stored numbers must match as they stand.
    EXPECT_EQ(text_refusal<std::chrono::milliseconds>(L"2 2000 1500"), code::stream_error);
    EXPECT_EQ(text_refusal<std::chrono::milliseconds>(L"1 1000 x"), code::stream_error);
    // Out of the target's range: refused, never wrapped.
    EXPECT_EQ(text_refusal<std::byte>(L"256"), code::stream_error);
    // Narrowed to eight bits, 300 would become 44, so the range has to be checked before the value
    // is stored.
    EXPECT_EQ(text_refusal<std::atomic<unsigned char>>(L"300"), code::stream_error);
    // The one character U+10000 does not fit a 16-bit unit, where it would be cut to 0. In the
    // text form it has to arrive as two surrogate units.
    EXPECT_EQ(text_refusal<std::u16string>(L"2 a\U00010000"), code::stream_error);
    EXPECT_EQ(text_refusal<std::vector<std::byte>>(L"2 1 300"), code::stream_error);
    // A single byte takes a whole unit in a binary archive, so the unit can hold 0x100, one more
    // than the largest byte.
    EXPECT_EQ(error_of([] {
                  std::byte b{};
                  load_from<ka::binary_wiarchive>(units_of({0x100}), b);
              }),
              code::stream_error);
}

// The limit is the range of the underlying type and not the set of enumerators: 255 has no name
// here and still loads, while 256 is refused. For signed_small the range is -128 to 127.
enum class small : unsigned char { one = 1 };
enum class signed_small : signed char { minus = -1 };

TEST(StandardTypesLayout, EnumerationsOutsideTheirUnderlyingTypeAreRefused) {
    EXPECT_EQ(text_refusal<small>(L"256"), code::stream_error);
    EXPECT_EQ(text_refusal<signed_small>(L"-129"), code::stream_error);
    small s{};
    load_from<ka::text_wiarchive>(L"255", s);
    EXPECT_EQ(static_cast<int>(s), 255);
    signed_small t{};
    load_from<ka::text_wiarchive>(L"-128", t);
    EXPECT_EQ(static_cast<int>(t), -128);
}

TEST(StandardTypesLayout, APriorityQueueThatIsNoHeapIsRefusedAndLeftEmpty) {
    std::priority_queue<int> q;
    // The queue starts with an element so that the check for emptiness below shows the refused
    // load cleared it.
    q.push(5);
    // In 1 3 2 the root 1 is smaller than its child 3, which breaks the heap order that top() and
    // pop() rely on.
    EXPECT_EQ(error_of([&] { load_from<ka::text_wiarchive>(L"3 1 3 2", q); }), code::stream_error);
    EXPECT_TRUE(q.empty());
    // Under another comparison the writer's heap is no heap either.
    std::priority_queue<int, std::vector<int>, std::greater<int>> min_first;
    // 3 1 2 is a valid heap for std::less, but std::greater needs the smallest element at the
    // root, and here that place holds 3.
    EXPECT_EQ(error_of([&] { load_from<ka::text_wiarchive>(L"3 3 1 2", min_first); }),
              code::stream_error);
}

TEST(StandardTypesLayout, BinaryLongDoublesOfAnotherFormatOrNeverWrittenAreRefused) {
    // A long double of the IEEE quadruple format (113 digits, 16 bytes).
    long double x = 0;
    EXPECT_EQ(error_of([&] {
                  // The descriptor 0x1071 holds the 16 bytes in its upper part and the 113 digits
                  // in its lower one (0x71). The four units after it form 1.0 in that format, so
                  // the refusal comes from the format and not from a bad value.
                  load_from<ka::binary_wiarchive>(units_of({0x1071, 0, 0, 0, 0x3FFF0000}), x);
              }),
              code::incompatible_native_format);
    // Padding that is not zero, and an x86 unnormal (exponent set, integer bit clear).
    EXPECT_EQ(error_of([&] {
                  // The low 16 bits of the fourth unit, 0x3FFB, are the sign and exponent of 0.1L.
                  // The 0x1234 above them lies in the padding, which a writer sets to zero.
                  load_from<ka::binary_wiarchive>(
                      units_of({0x1040, 0xCCCCCCCD, 0xCCCCCCCC, 0x12343FFB, 0}), x);
              }),
              code::stream_error);
    EXPECT_EQ(error_of([&] {
                  // 0x4CCCCCCC is 0xCCCCCCCC with its top bit cleared, and that bit is the
                  // explicit integer bit of the x86 format.
                  load_from<ka::binary_wiarchive>(
                      units_of({0x1040, 0xCCCCCCCD, 0x4CCCCCCC, 0x3FFB, 0}), x);
              }),
              code::stream_error);
    // A pseudo-denormal (exponent zero, integer bit set).
    EXPECT_EQ(error_of([&] {
                  load_from<ka::binary_wiarchive>(units_of({0x1040, 1, 0x80000000, 0, 0}), x);
              }),
              code::stream_error);
    // The unaltered image loads, which ties each refusal above to the one part that was changed.
    load_from<ka::binary_wiarchive>(units_of({0x1040, 0xCCCCCCCD, 0xCCCCCCCC, 0x3FFB, 0}), x);
    EXPECT_EQ(x, 0.1L);
}

// XML holds characters only: a UTF-16 string with an unpaired surrogate, or a UTF-32 one
// with a value that is no character, is refused when it is saved, before any of it is written.
TEST(StandardTypesLayout, XmlRefusesStringsThatHoldNoCharacters) {
    const auto refusal = [](const auto& s) {
        std::wostringstream os;
        ka::xml_woarchive oa(os, ka::no_header | ka::no_codecvt);
        // Taken after the archive is constructed, so that anything the constructor writes does not
        // count as output of the refused string.
        const std::wstring before = os.str();
        try {
            oa << ks::make_nvp("s", s);
        } catch (const ka::xml_archive_exception& e) {
            // The start tag is out before the string is checked, but no part of the string follows
            // it. The archive is still alive here, so nothing its destructor might write is in the
            // comparison.
            EXPECT_EQ(os.str(), before + L"<s>");
            // The cast makes this return agree with the -1 below, as the lambda deduces a single
            // return type.
            return static_cast<int>(e.code);
        }
        ADD_FAILURE() << "no exception";
        return -1;
    };
    const int invalid = ka::xml_archive_exception::invalid_xml_character;
    // The four rows are a high surrogate with nothing after it, a low one with nothing before it,
    // the first value past U+10FFFF, and the last value of the surrogate range.
    EXPECT_EQ(refusal(std::u16string(u"a") + char16_t(0xD800)), invalid);
    EXPECT_EQ(refusal(std::u16string(1, char16_t(0xDC00)) + u"b"), invalid);
    EXPECT_EQ(refusal(std::u32string(1, char32_t(0x110000))), invalid);
    EXPECT_EQ(refusal(std::u32string(1, char32_t(0xDFFF))), invalid);
    // The text and binary archives keep every unit.
    const std::u16string lone = std::u16string(u"a") + char16_t(0xD800);
    std::u16string back;
    load_from<ka::text_wiarchive>(saved<ka::text_woarchive>(lone), back);
    EXPECT_EQ(back, lone);
    // Emptied so that the next comparison depends on the binary load alone.
    back.clear();
    load_from<ka::binary_wiarchive>(saved<ka::binary_woarchive>(lone), back);
    EXPECT_EQ(back, lone);
    const std::u32string beyond(1, char32_t(0xFFFFFFFF));
    std::u32string beyond_back;
    load_from<ka::text_wiarchive>(saved<ka::text_woarchive>(beyond), beyond_back);
    EXPECT_EQ(beyond_back, beyond);
}

// A wide stream read without the UTF-8 facet can carry any value; what is no character is
// refused.
TEST(StandardTypesLayout, XmlTextThatIsNoCharacterIsRefusedOnLoading) {
    std::u16string s16;
    std::u32string s32;
    // Hex escapes are needed because a universal character name cannot denote a surrogate or a
    // value past U+10FFFF. Each escape ends at the '<', which is no hex digit.
    for (const wchar_t* body : {L"<v>a\xD800</v>\n", L"<v>\x110000</v>\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(body)));
        // The reader refuses a character XML forbids as malformed syntax, before the text
        // reaches the string.
        EXPECT_EQ(error_of([&] { load_from<ka::xml_wiarchive>(body, s16); }),
                  ka::xml_archive_exception::unrecognized_xml_syntax);
        EXPECT_EQ(error_of([&] { load_from<ka::xml_wiarchive>(body, s32); }),
                  ka::xml_archive_exception::unrecognized_xml_syntax);
    }
    // The characters of both planes are taken.
    load_from<ka::xml_wiarchive>(L"<v>a\U0010FFFD</v>\n", s16);
    // One wide character becomes two UTF-16 units here, 0xDBFF and 0xDFFD, so the string holds
    // three units.
    EXPECT_EQ(s16, u"a\U0010FFFD");
}

}  // namespace

namespace {

struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
};

// A shared_ptr<point>, then a shared_ptr<int> whose tokens name the point's class: the int
// pointer never takes the point.
TEST(StandardTypesLayout, APointerToAValueNeverTakesAnObjectOfAnotherClass) {
    // Both pointers go through one archive, because the second is read against the classes and
    // objects the first one introduced. As written, the int has class 1 with its own description.
    // The altered bodies name class 0 instead, which is already described, so the object id
    // follows at once.
    const auto load = [](const wchar_t* body) {
        return error_of([&] {
            std::wistringstream is(body);
            ka::text_wiarchive ia(is, ka::no_header | ka::no_codecvt);
            std::shared_ptr<point> p;
            std::shared_ptr<int> i;
            ia >> p >> i;
        });
    };
    // As written: "0 1 0\n0 1 2 1 1 0\n1 42".
    EXPECT_EQ(load(L"0 1 0\n0 1 2 0\n0"), code::pointer_conflict);            // the point itself
    // Object id 0 above refers to the point already loaded. Here id 1 is new and 5 6 would be its
    // members, so the refusal has a different code.
    EXPECT_EQ(load(L"0 1 0\n0 1 2 0\n1 5 6"), code::unregistered_void_cast);  // a new point
}

}  // namespace
