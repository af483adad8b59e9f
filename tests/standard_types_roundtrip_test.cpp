// The standard types of the newer family headers through the six archive kinds (binary, text
// and XML, each on a file and on a string stream): every row loads back equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <forward_list>
#include <fstream>
#include <functional>
#include <limits>
#include <list>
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
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/list.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using namespace std::chrono_literals;

struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
    // Used by expect_row through std::equal_to, directly or by way of the comparison of the
    // containers that hold points.
    bool operator==(const point& o) const { return x == o.x && y == o.y; }
    // Orders by x and then by y, so that two points are equivalent in a priority_queue exactly
    // when they are equal.
    bool operator<(const point& o) const { return x < o.x || (x == o.x && y < o.y); }
};

enum class stream_kind { file, string };

// Bundles an archive pair with a stream as one type, so that a single type parameter selects a
// whole combination and the choice of stream is known at compile time.
template <class O, class I, stream_kind S>
struct kind {
    using oarchive = O;
    using iarchive = I;
    static constexpr stream_kind stream = S;
};
using binary_file = kind<ka::binary_woarchive, ka::binary_wiarchive, stream_kind::file>;
using binary_string = kind<ka::binary_woarchive, ka::binary_wiarchive, stream_kind::string>;
using text_file = kind<ka::text_woarchive, ka::text_wiarchive, stream_kind::file>;
using text_string = kind<ka::text_woarchive, ka::text_wiarchive, stream_kind::string>;
using xml_file = kind<ka::xml_woarchive, ka::xml_wiarchive, stream_kind::file>;
using xml_string = kind<ka::xml_woarchive, ka::xml_wiarchive, stream_kind::string>;

// The test framework takes the suffix of each typed suite from GetName, and through() uses the
// same names for its files. The last return serves xml_string, so a new kind needs a line of its
// own before it.
class kind_names {
public:
    template <class K>
    static std::string GetName(int) {
        if (std::is_same_v<K, binary_file>) return "binary_file";
        if (std::is_same_v<K, binary_string>) return "binary_string";
        if (std::is_same_v<K, text_file>) return "text_file";
        if (std::is_same_v<K, text_string>) return "text_string";
        if (std::is_same_v<K, xml_file>) return "xml_file";
        return "xml_string";
    }
};

// Saves with `save` into an archive of kind K and loads with `load` from what it wrote.
template <class K>
void through(const std::function<void(typename K::oarchive&)>& save,
             const std::function<void(typename K::iarchive&)>& load) {
    // Decided at compile time, so only the branch for this kind is instantiated.
    if constexpr (K::stream == stream_kind::file) {
        // The path joins the test's name and the kind, which keeps the six versions of a test
        // apart even when they run side by side. Rows within one test share the path; they run one
        // after another, and opening the file for writing empties it.
        const std::string path = ::testing::TempDir() + "kelvo_standard_types_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "_" + kind_names::GetName<K>(0);
        {
            // The archive is declared after the stream, so it is destroyed first and can still
            // write while the stream is open. The block then closes the file before it is read.
            // Binary mode keeps the platform from translating line ends. No flags are given here,
            // so these archives use their default settings, header included.
            std::wofstream os(path, std::ios::binary);
            typename K::oarchive oa(os);
            save(oa);
        }
        {
            std::wifstream is(path, std::ios::binary);
            typename K::iarchive ia(is);
            load(ia);
        }
        // The input stream is already closed at this point, which matters on platforms that do not
        // delete an open file.
        std::remove(path.c_str());
    } else {
        // One stream serves both directions: the writer is destroyed before the reader is
        // constructed, so the reader finds finished output.
        std::wstringstream ss;
        {
            typename K::oarchive oa(ss);
            save(oa);
        }
        // The reader lives until the function returns, so `load` can check what holds while the
        // archive exists, and the caller what holds after it is gone.
        typename K::iarchive ia(ss);
        load(ia);
    }
}

// K has to be named in the call, because through() mentions it only inside nested types, from
// which it cannot be deduced. Both sides use the same element name, which the XML kinds write as a
// tag.
template <class K, class T>
void round_trip(const T& original, T& loaded) {
    through<K>([&](auto& oa) { oa << ks::make_nvp("value", original); },
               [&](auto& ia) { ia >> ks::make_nvp("value", loaded); });
}

// One row of the table: `original` must load back equal into `loaded`, which starts out
// holding something else so that a load that does nothing shows.
template <class K, class T, class Equal = std::equal_to<>>
void expect_row(const char* row, const T& original, T& loaded, Equal equal = {}) {
    // Many rows share one test, and the trace names the row that failed. Taking the comparison as
    // a parameter admits types whose == is absent or does not yield a single bool, and EXPECT_TRUE
    // asks for no way to print them.
    SCOPED_TRACE(row);
    round_trip<K>(original, loaded);
    EXPECT_TRUE(equal(original, loaded));
}

// Plain == falls short twice: a NaN is unequal to itself, and -0.0 equals 0.0. NaNs therefore
// match when both are NaN with the same sign, whatever their payload, and other values must agree
// in sign as well.
template <class T>
bool same_floating(T a, T b) {
    if (std::isnan(a)) return std::isnan(b) && std::signbit(a) == std::signbit(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// For valarrays == gives a valarray of results instead of one bool, and it is undefined when the
// sizes differ, so the sizes come first and the elements are compared one at a time.
template <class T>
bool same_valarray(const std::valarray<T>& a, const std::valarray<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i != a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// A priority_queue has no == and no iteration, so two are compared by the order in which they give
// up their elements. The queue is taken by value because popping empties it: 5 1 9 3 7 7 comes out
// as 9 7 7 5 3 1.
template <class Q>
std::vector<typename Q::value_type> drained(Q q) {
    std::vector<typename Q::value_type> out;
    for (; !q.empty(); q.pop())
        out.push_back(q.top());
    return out;
}

template <class K>
class StandardTypes : public ::testing::Test {
protected:
    // Runs once for each kind, before its first test. The default "C" locale need not convert
    // bytes outside ASCII, such as the \xc3\xa9 of the path row below, while a UTF-8 locale does.
    static void SetUpTestSuite() { std::setlocale(LC_ALL, "C.UTF-8"); }
};
using kinds =
    ::testing::Types<binary_file, binary_string, text_file, text_string, xml_file, xml_string>;
TYPED_TEST_SUITE(StandardTypes, kinds, kind_names);

TYPED_TEST(StandardTypes, ValuesLoadBackEqual) {
    using K = TypeParam;
    {
        // Seventy bits do not fit one 64-bit word. The set bits include both ends, 0 and 69, and
        // the target starts with bit 5 set, which has to be gone afterwards.
        std::bitset<70> b;
        b.set(0).set(33).set(69);
        std::bitset<70> back;
        back.set(5);
        expect_row<K>("bitset<70>", b, back);
        // With no bits there is only the size and an empty digit string. The two objects cannot
        // differ, so this row shows that reading and writing such a value raises no error.
        std::bitset<0> none, none_back;
        expect_row<K>("bitset<0>", none, none_back);
    }
    {
        std::chrono::milliseconds ms = -1500ms;
        std::chrono::milliseconds ms_back{7};
        expect_row<K>("milliseconds", ms, ms_back);
        // A floating count with a period that is not a power of ten; 2.5 is exact in binary, so
        // equality is a fair test.
        std::chrono::duration<double, std::ratio<1, 3>> thirds(2.5);
        std::chrono::duration<double, std::ratio<1, 3>> thirds_back{};
        expect_row<K>("duration<double, 1/3>", thirds, thirds_back);
        const auto now = std::chrono::system_clock::now();
        std::chrono::system_clock::time_point now_back{};
        expect_row<K>("system_clock::time_point", now, now_back);
        // The period here is 3600/1, a numerator other than 1, and the clock differs from the one
        // above.
        std::chrono::time_point<std::chrono::steady_clock, std::chrono::hours> hours(42h);
        decltype(hours) hours_back{};
        expect_row<K>("time_point<steady_clock, hours>", hours, hours_back);
    }
    {
        // The target holds an element of its own, so a load that added to the list instead of
        // replacing it would give four points and not three.
        std::forward_list<point> f{{1, 2}, {3, 4}, {5, 6}};
        std::forward_list<point> f_back{{9, 9}};
        expect_row<K>("forward_list<point>", f, f_back);
        // A count of 0 still has to remove the two elements already in the target.
        std::forward_list<int> empty, empty_back{1, 2};
        expect_row<K>("empty forward_list<int>", empty, empty_back);
    }
    {
        // The empty string in the middle has to survive in the text archive too, where the tokens
        // are separated by blanks.
        std::queue<std::string> q;
        q.push("first");
        q.push("");
        q.push("third");
        std::queue<std::string> q_back;
        q_back.push("stale");
        expect_row<K>("queue<string>", q, q_back);
        // The adapters are also tried over containers other than the default std::deque: a list
        // here and a vector for the stack below.
        std::queue<int, std::list<int>> ql;
        ql.push(3);
        ql.push(-3);
        std::queue<int, std::list<int>> ql_back;
        expect_row<K>("queue<int, list<int>>", ql, ql_back);
        std::stack<point> s;
        s.push({1, 1});
        s.push({2, 2});
        std::stack<point> s_back;
        expect_row<K>("stack<point>", s, s_back);
        std::stack<int, std::vector<int>> sv;
        sv.push(10);
        sv.push(20);
        std::stack<int, std::vector<int>> sv_back;
        expect_row<K>("stack<int, vector<int>>", sv, sv_back);
        // The repeated 7 checks that equal elements are both kept.
        std::priority_queue<int> pq;
        for (int v : {5, 1, 9, 3, 7, 7})
            pq.push(v);
        std::priority_queue<int> pq_back;
        pq_back.push(100);
        expect_row<K>("priority_queue<int>", pq, pq_back,
                      [](const auto& a, const auto& b) { return drained(a) == drained(b); });
        std::priority_queue<point, std::vector<point>, std::less<point>> pp;
        pp.push({2, 0});
        pp.push({1, 5});
        pp.push({3, -1});
        decltype(pp) pp_back;
        expect_row<K>("priority_queue<point>", pp, pp_back,
                      [](const auto& a, const auto& b) { return drained(a) == drained(b); });
    }
    {
        const auto same = [](const auto& a, const auto& b) { return same_valarray(a, b); };
        std::valarray<double> d{1.5, -0.0, 1e300, 3};
        // The value comes first in this constructor: two elements of 9.0. The load has to change
        // the size from 2 to 4 as well as the contents.
        std::valarray<double> d_back(9.0, 2);
        expect_row<K>("valarray<double>", d, d_back, same);
        std::valarray<short> s{-1, 2, 3};  // 6 bytes: a raw block ending inside a unit
        std::valarray<short> s_back;
        expect_row<K>("valarray<short>", s, s_back, same);
        // The braces make a valarray of the two elements 4 and 5, which the load has to shrink to
        // none.
        std::valarray<int> empty, empty_back{4, 5};
        expect_row<K>("empty valarray<int>", empty, empty_back, same);
        std::valarray<point> p{{1, 2}, {3, 4}};
        std::valarray<point> p_back;
        expect_row<K>("valarray<point>", p, p_back, same);
    }
    {
        // Atomics cannot be copied, so they are passed by reference and compared through the
        // values they hold.
        const auto same = [](const auto& a, const auto& b) { return a.load() == b.load(); };
        std::atomic<int> i{-42};
        std::atomic<int> i_back{1};
        expect_row<K>("atomic<int>", i, i_back, same);
        std::atomic<bool> b{true};
        std::atomic<bool> b_back{false};
        expect_row<K>("atomic<bool>", b, b_back, same);
        std::atomic<double> d{0.1};
        std::atomic<double> d_back{0};
        expect_row<K>("atomic<double>", d, d_back, same);
        // The largest value does not fit a signed 64-bit integer, so a detour through one would
        // show.
        std::atomic<unsigned long long> u{std::numeric_limits<unsigned long long>::max()};
        std::atomic<unsigned long long> u_back{0};
        expect_row<K>("atomic<unsigned long long>", u, u_back, same);
    }
    {
        using L = std::numeric_limits<long double>;
        // The extremes of the type, both infinities, NaNs of either sign, and fractions such as
        // 0.1L and 1.0L / 3 that have no exact binary form and come back equal only if enough
        // digits are written.
        const long double values[] = {0.1L,           -0.0L,           L::max(),
                                      L::lowest(),    L::min(),        L::denorm_min(),
                                      L::epsilon(),   L::infinity(),   -L::infinity(),
                                      L::quiet_NaN(), -L::quiet_NaN(), 1.0L / 3};
        for (const long double v : values) {
            // Set anew for each value, so a load that does nothing cannot pass on the result of
            // the row before it; 7 is not among the values.
            long double back = 7;
            expect_row<K>("long double", v, back,
                          [](long double a, long double b) { return same_floating(a, b); });
        }
        // These rows use the containers' own ==, which is enough because they hold neither a NaN
        // nor a zero.
        std::vector<long double> v{1.0L / 3, -2.5L};
        std::vector<long double> v_back;
        expect_row<K>("vector<long double>", v, v_back);
        std::array<long double, 2> a{L::max(), 0.2L};
        std::array<long double, 2> a_back{};
        expect_row<K>("array<long double, 2>", a, a_back);
    }
    {
        // The string has characters below and above 0x80 and one outside the basic plane, which is
        // a surrogate pair here and a single unit in the UTF-32 string below.
        std::u16string s = u"plain \u00e9\u2603 \U0001D11E end";
        std::u16string s_back = u"stale";
        expect_row<K>("u16string", s, s_back);
        std::u16string empty, empty_back = u"x";
        expect_row<K>("empty u16string", empty, empty_back);
        std::u32string t = U"plain \u00e9\u2603 \U0001D11E \U0010FFFD";
        std::u32string t_back;
        expect_row<K>("u32string", t, t_back);
        // U+10000 is the first character that needs a surrogate pair, 0xD800 0xDC00. The empty
        // string comes last, where no further element follows to reveal a miscount.
        std::vector<std::u16string> words{u"a", u"\U00010000", u""};
        std::vector<std::u16string> words_back;
        expect_row<K>("vector<u16string>", words, words_back);
    }
    {
        const std::byte one{0xFF};
        std::byte one_back{0};
        expect_row<K>("byte", one, one_back);
        // Five bytes fill one 32-bit unit and a quarter of the next, so the binary kinds have to
        // restore the exact length. The values include 0 and some above 0x7F, where a signed char
        // would be negative.
        std::vector<std::byte> v{std::byte{0}, std::byte{0x80}, std::byte{0xFF}, std::byte{7},
                                 std::byte{1}};
        std::vector<std::byte> v_back{std::byte{3}};
        expect_row<K>("vector<byte>", v, v_back);
        std::array<std::byte, 3> a{std::byte{1}, std::byte{2}, std::byte{254}};
        std::array<std::byte, 3> a_back{};
        expect_row<K>("array<byte, 3>", a, a_back);
    }
    {
        // The spaces must stay part of the path in the text archive, where a blank otherwise ends
        // a token.
        const std::filesystem::path p = "/tmp/dir with space/file.txt";
        std::filesystem::path p_back = "stale";
        expect_row<K>("path", p, p_back);
        // The two escaped bytes are the UTF-8 form of one character, so the path has more bytes
        // than characters.
        const std::filesystem::path utf8 = "rel/caf\xc3\xa9";
        std::filesystem::path utf8_back;
        expect_row<K>("non-ASCII path", utf8, utf8_back);
        const std::filesystem::path empty;
        std::filesystem::path empty_back = "x";
        expect_row<K>("empty path", empty, empty_back);
    }
}

// A C array of bytes (no container around it) is loaded into the same array.
TYPED_TEST(StandardTypes, CArrayOfBytesLoadsBackEqual) {
    std::byte saved[6] = {std::byte{1},    std::byte{0},    std::byte{0xAB},
                          std::byte{0xCD}, std::byte{0xEF}, std::byte{0x10}};
    std::byte loaded[6] = {};
    // The lambdas capture the arrays by reference, which keeps their array type and length; passed
    // by value to a function they would decay to pointers.
    through<TypeParam>([&](auto& oa) { oa << ks::make_nvp("bytes", saved); },
                       [&](auto& ia) { ia >> ks::make_nvp("bytes", loaded); });
    EXPECT_TRUE(std::equal(std::begin(saved), std::end(saved), std::begin(loaded)));
}

// Smart pointers to values: loaded pointing at equal values, the shared ones sharing.
TYPED_TEST(StandardTypes, SmartPointersToValuesKeepTheirSharing) {
    auto number = std::make_shared<int>(-7);
    auto text = std::make_shared<std::wstring>(L"shared \u00fc");
    // The same pointer twice with a null between them: the second occurrence has to be recognized
    // as the first object, and the null must not disturb that.
    std::vector<std::shared_ptr<int>> numbers{number, nullptr, number};
    std::unique_ptr<double> owned = std::make_unique<double>(2.75);
    std::unique_ptr<std::string> owned_text = std::make_unique<std::string>("owned");
    std::unique_ptr<long long> none;
    std::shared_ptr<long double> extended = std::make_shared<long double>(1.0L / 7);
    std::shared_ptr<std::u16string> wide16 = std::make_shared<std::u16string>(u"\u2603!");

    std::vector<std::shared_ptr<int>> numbers_back;
    std::shared_ptr<std::wstring> text_back, text_again;
    std::unique_ptr<double> owned_back;
    std::unique_ptr<std::string> owned_text_back;
    // Starts out holding an object, so that the saved null has to reset it.
    std::unique_ptr<long long> none_back = std::make_unique<long long>(5);
    std::shared_ptr<long double> extended_back;
    std::shared_ptr<std::u16string> wide16_back;
    through<TypeParam>(
        [&](auto& oa) {
            // `text` is saved twice, apart from each other, to check sharing between separate
            // values and not only inside a container. The loading side has to read in this same
            // order and give the names itself, because its variables are called differently.
            oa << KELVO_NVP(numbers) << KELVO_NVP(text) << KELVO_NVP(owned) << KELVO_NVP(owned_text)
               << KELVO_NVP(none) << KELVO_NVP(text) << KELVO_NVP(extended) << KELVO_NVP(wide16);
        },
        [&](auto& ia) {
            ia >> ks::make_nvp("numbers", numbers_back) >> ks::make_nvp("text", text_back) >>
                ks::make_nvp("owned", owned_back) >> ks::make_nvp("owned_text", owned_text_back) >>
                ks::make_nvp("none", none_back) >> ks::make_nvp("text", text_again) >>
                ks::make_nvp("extended", extended_back) >> ks::make_nvp("wide16", wide16_back);
        });
    // The size and the null checks use ASSERT, which ends the test before an index or a
    // dereference could go wrong.
    ASSERT_EQ(numbers_back.size(), 3u);
    ASSERT_NE(numbers_back[0], nullptr);
    EXPECT_EQ(*numbers_back[0], -7);
    EXPECT_EQ(numbers_back[1], nullptr);
    EXPECT_EQ(numbers_back[0], numbers_back[2]);
    EXPECT_EQ(numbers_back[0].use_count(), 2);  // the two elements: the archive is gone
    ASSERT_NE(text_back, nullptr);
    EXPECT_EQ(*text_back, L"shared \u00fc");
    // Compares the addresses: equal strings in two separate objects would not be enough.
    EXPECT_EQ(text_back, text_again);
    ASSERT_NE(owned_back, nullptr);
    EXPECT_EQ(*owned_back, 2.75);
    ASSERT_NE(owned_text_back, nullptr);
    EXPECT_EQ(*owned_text_back, "owned");
    EXPECT_EQ(none_back, nullptr);
    ASSERT_NE(extended_back, nullptr);
    EXPECT_EQ(*extended_back, 1.0L / 7);
    ASSERT_NE(wide16_back, nullptr);
    EXPECT_EQ(*wide16_back, u"\u2603!");
}

// The order of the members is what is tested, since serialize follows it: `first` meets the object
// before its owner does, and `after` meets it once the owner is loaded. Sharing has to come out
// the same in both cases.
struct weak_holder {
    std::weak_ptr<point> first;  // saved before any shared_ptr to its object
    std::shared_ptr<point> owner;
    std::weak_ptr<point> after;  // saved after one
    std::weak_ptr<point> expired;
    std::shared_ptr<point> other;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(first) & KELVO_NVP(owner) & KELVO_NVP(after) & KELVO_NVP(expired) &
            KELVO_NVP(other);
    }
};

TYPED_TEST(StandardTypes, WeakPointersShareWithTheSharedPointersTheyObserve) {
    weak_holder saved;
    saved.owner = std::make_shared<point>(point{4, 5});
    saved.first = saved.owner;
    saved.after = saved.owner;
    // The temporary shared_ptr is the only owner and ends with this statement, so the weak_ptr is
    // already expired when it is saved.
    saved.expired = std::make_shared<point>(point{1, 1});  // dies at once
    saved.other = std::make_shared<point>(point{6, 6});
    ASSERT_TRUE(saved.expired.expired());

    weak_holder loaded;
    loaded.expired = loaded.other = std::make_shared<point>();
    // Keeps the point that `loaded.expired` observes alive after `loaded.other` is replaced.
    // Without this owner the weak_ptr would expire by itself, and the check below could not tell
    // whether the load had reset it.
    std::shared_ptr<point> keep_other = loaded.other;
    through<TypeParam>([&](auto& oa) { oa << ks::make_nvp("holder", saved); },
                       [&](auto& ia) { ia >> ks::make_nvp("holder", loaded); });
    ASSERT_NE(loaded.owner, nullptr);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*loaded.owner, (point{4, 5}));
    // lock() gives a shared_ptr to the observed object, so this compares identity, not the
    // coordinates.
    EXPECT_EQ(loaded.first.lock(), loaded.owner);
    EXPECT_EQ(loaded.after.lock(), loaded.owner);
    EXPECT_TRUE(loaded.expired.expired());
    EXPECT_EQ(*loaded.other, (point{6, 6}));
    EXPECT_EQ(loaded.owner.use_count(), 1);  // the archive is gone: only the owner is left
}

// A weak_ptr whose object no shared_ptr of the loaded graph owns: alive while the archive
// is, expired after.
TYPED_TEST(StandardTypes, AWeakPointerAloneKeepsItsObjectOnlyWhileTheArchiveLives) {
    // This owner keeps the original alive during saving. It has no part in the loaded copy, which
    // is a separate object.
    auto object = std::make_shared<point>(point{8, 9});
    std::weak_ptr<point> alone = object;
    std::weak_ptr<point> back;
    through<TypeParam>([&](auto& oa) { oa << ks::make_nvp("alone", alone); },
                       [&](auto& ia) {
                           ia >> ks::make_nvp("alone", back);
                           // Checked inside the callback, because the reading archive still exists
                           // here. A failed ASSERT leaves only this lambda, which is possible
                           // because it returns void.
                           ASSERT_FALSE(back.expired());
                           EXPECT_EQ(*back.lock(), (point{8, 9}));
                       });
    // through() has returned and its archive is destroyed, and with it the last owner of the
    // loaded point.
    EXPECT_TRUE(back.expired());
}

}  // namespace

namespace {

// Objects that raw pointers in this program refer to: tracked by value.
struct mark {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id);
    }
    // std::priority_queue<mark> below orders its elements with this.
    bool operator<(const mark& o) const { return id < o.id; }
};

// Checks that pointers into a saved container load as pointers into the loaded one. `refs` must
// point at elements of `saved`, and `marks_of` lists the addresses of a container's elements in a
// fixed order, so that an element's position identifies it on both sides.
template <class K, class C, class MarksOf>
void expect_pointers_into(const char* row, const C& saved, const std::vector<const mark*>& refs,
                          MarksOf marks_of) {
    SCOPED_TRACE(row);
    // Declared outside through() so that the container and its elements are still there when the
    // addresses are compared.
    C loaded;
    std::vector<mark*> loaded_refs;
    // Both go into one archive, the container first: its elements are then known objects when the
    // pointers arrive, and a pointer is resolved to an element instead of creating a new mark.
    through<K>(
        [&](auto& oa) { oa << ks::make_nvp("c", saved) << ks::make_nvp("refs", refs); },
        [&](auto& ia) { ia >> ks::make_nvp("c", loaded) >> ks::make_nvp("refs", loaded_refs); });
    const std::vector<const mark*> saved_marks = marks_of(saved);
    const std::vector<const mark*> loaded_marks = marks_of(loaded);
    // The sizes are settled first, because the loop indexes both loaded vectors by positions taken
    // from the saved side.
    ASSERT_EQ(loaded_marks.size(), saved_marks.size());
    ASSERT_EQ(loaded_refs.size(), refs.size());
    for (std::size_t i = 0; i != refs.size(); ++i) {
        // Finds which element the pointer meant. In the forward_list row the first pointer is
        // found at position 2, so the loaded pointer must equal the address of the third loaded
        // element.
        const auto at = std::find(saved_marks.begin(), saved_marks.end(), refs[i]);
        ASSERT_NE(at, saved_marks.end());
        EXPECT_EQ(loaded_refs[i], loaded_marks[static_cast<std::size_t>(at - saved_marks.begin())])
            << "pointer " << i;
    }
}

// Binds each element by reference; a copy in the loop would give the address of the loop variable.
template <class C>
std::vector<const mark*> in_order(const C& c) {
    std::vector<const mark*> out;
    for (const mark& m : c)
        out.push_back(&m);
    return out;
}

// Elements are loaded where they stay (a valarray's storage grows as they arrive: the
// elements loaded so far follow it), so pointers saved after them load pointing at them.
TYPED_TEST(StandardTypes, PointersToElementsLoadPointingAtTheLoadedElements) {
    using K = TypeParam;
    const std::forward_list<mark> list{{1}, {2}, {3}};
    // The pointers are not in the order of the elements, so matching them simply by sequence would
    // fail.
    expect_pointers_into<K>("forward_list", list, {&*std::next(list.begin(), 2), &list.front()},
                            [](const auto& c) { return in_order(c); });

    std::queue<mark> queue;
    for (int i = 0; i != 3; ++i)
        queue.push({i});
    using queue_members = kelvo::serialization::detail::adapter_members<std::queue<mark>>;
    // The adapters offer no iteration, so the elements are reached through adapter_members, which
    // gives the container underneath.
    expect_pointers_into<K>("queue", queue, {&queue.back(), &queue.front()},
                            [](const auto& q) { return in_order(queue_members::container(q)); });

    std::priority_queue<mark> heap;
    for (int i : {4, 9, 1})
        heap.push({i});
    using heap_members = kelvo::serialization::detail::adapter_members<std::priority_queue<mark>>;
    // top() refers to the first element of the underlying vector, which is 9 here. Taking its
    // address gives a pointer into the container itself.
    expect_pointers_into<K>("priority_queue", heap, {&heap.top()},
                            [](const auto& q) { return in_order(heap_members::container(q)); });

    // More elements than the first reservation of 64 KiB holds.
    std::valarray<mark> many(20000);
    // Distinct ids make the elements distinguishable by value as well as by address.
    for (std::size_t i = 0; i != many.size(); ++i)
        many[i].id = static_cast<int>(i);
    // With a 4-byte mark, 64 KiB hold 16384 elements: index 16383 is the last that fits and 16384
    // the first that does not. Together with both ends, these pointers cover elements loaded
    // before the storage grows and after it.
    expect_pointers_into<K>("valarray", many, {&many[0], &many[16383], &many[16384], &many[19999]},
                            [](const std::valarray<mark>& v) {
                                std::vector<const mark*> out;
                                // Indexing a const valarray gives a reference to the stored
                                // element, so these are the addresses of the elements themselves.
                                for (std::size_t i = 0; i != v.size(); ++i)
                                    out.push_back(&v[i]);
                                return out;
                            });
}

}  // namespace
