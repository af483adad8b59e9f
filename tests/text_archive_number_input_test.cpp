// Numbers read by the text archive: each load gives back exactly what the writer wrote for
// its type, or throws archive_exception(stream_error) at that call, whether the number is
// the last item of the stream or not. The writer's text for each type is checked literally.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ios>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

namespace ka = kelvo::archive;
using ka::archive_exception;
using ka::text_wiarchive;
using ka::text_woarchive;

// The code of the archive_exception `f` throws, or nothing if it returns.
std::optional<archive_exception::exception_code> thrown_by(const std::function<void()>& f) {
    // Only archive_exception is turned into a value; another exception type passes through and
    // fails the calling test. A result of std::nullopt therefore means the function returned
    // normally.
    try {
        f();
    } catch (const archive_exception& e) {
        return e.code;
    }
    return std::nullopt;
}

// The first member is an int whatever T is, and the second has the type under test. Since
// serialize visits them in that order, the T value is the last number of the archive.
template <class T>
struct two_members {
    int first = -3;
    T second = T(9);
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        ar& first;
        ar& second;
    }
};

// What a text archive holds for a two_members object, up to its members' values.
const std::wstring two_members_prefix = L"19 kelvo_serialization 1 0 0 0 ";

// Guards the handwritten prefix that the load tests put before their values. If it were wrong, a
// stream_error expected from a bad number could come from the header or the tokens instead.
TEST(TextNumberInput, WriterPrefixOfTheTwoMemberClass) {
    std::wostringstream os;
    {
        text_woarchive oa(os);
        const two_members<int> value{5, 7};
        oa << value;
    }
    EXPECT_EQ(os.str(), two_members_prefix + L"5 7");
}

template <class T>
std::optional<archive_exception::exception_code> load_two_members(const std::wstring& values) {
    std::wistringstream is(two_members_prefix + values);
    // The archive is built inside the lambda as well, so an exception from its constructor is
    // reported the same way as one from the load.
    return thrown_by([&] {
        text_wiarchive ia(is);
        two_members<T> loaded;
        ia >> loaded;
    });
}

// The last number of an archive: missing, no number at all, or beyond its type's range.
TEST(TextNumberInput, LastNumberOfAnArchiveIsCheckedLikeAnyOther) {
    // The type name serves the failure messages only. Each limit is a value that a narrowing
    // conversion would quietly change: 4294967296 cut to 32 bits is 0, 70000 cut to 16 bits is
    // 4464, and 300 cut to 8 bits is 44. int is listed three times to cover wrapping to zero and
    // one step past either end.
    const struct {
        const char* type;
        std::function<std::optional<archive_exception::exception_code>(const std::wstring&)> load;
        const wchar_t* beyond_range;
    } types[] = {
        {"int", load_two_members<int>, L"4294967296"},
        {"int", load_two_members<int>, L"2147483648"},
        {"int", load_two_members<int>, L"-2147483649"},
        {"unsigned int", load_two_members<unsigned int>, L"4294967296"},
        {"unsigned int", load_two_members<unsigned int>, L"-1"},
        {"short", load_two_members<short>, L"70000"},
        {"long long", load_two_members<long long>, L"9223372036854775808"},
        {"unsigned long long", load_two_members<unsigned long long>, L"18446744073709551616"},
        {"char", load_two_members<char>, L"300"},
        {"unsigned char", load_two_members<unsigned char>, L"65535"},
        {"bool", load_two_members<bool>, L"2"},
        {"wchar_t", load_two_members<wchar_t>, L"2147483648"},
        {"float", load_two_members<float>, L"3.5e38"},
        {"double", load_two_members<double>, L"1e999"},
    };
    for (const auto& t : types) {
        // The 5 always satisfies the first member, so the error has to come from the second. The
        // tails leave it with nothing, with white space alone, with a character or a bare sign
        // that is no number, or with a number out of range.
        for (const std::wstring& tail :
             {std::wstring(L""), std::wstring(L" "), std::wstring(L"\n"), std::wstring(L" x"),
              std::wstring(L" -"), std::wstring(L" +"), L" " + std::wstring(t.beyond_range)}) {
            EXPECT_EQ(t.load(L"5" + tail), archive_exception::stream_error)
                << t.type << " after " << ::testing::PrintToString(tail);
        }
        // The control case: 1 is valid for every type listed, bool included, which ties the
        // refusals above to the tails.
        EXPECT_EQ(t.load(L"5 1"), std::nullopt) << t.type;
    }
}

// A number that runs into a character the writer never puts after one is refused whole, as
// the last member and as the first alike; a space or a line feed after it is what the writer
// leaves there.
TEST(TextNumberInput, ANumberRunningIntoOtherCharactersIsRefusedWhereverItStands) {
    // Each text starts with a valid number, so a reader that stops at the first foreign character
    // would accept it: "0x1A" as 0, "12-3" as 12, "1.5.2" as 1.5. Tab and carriage return count as
    // foreign too, although stream extraction treats them as white space.
    const struct {
        const char* type;
        std::function<std::optional<archive_exception::exception_code>(const std::wstring&)> load;
        const wchar_t* number;
    } cases[] = {
        {"int", load_two_members<int>, L"7x"},
        {"unsigned int", load_two_members<unsigned int>, L"0x1A"},
        {"long long", load_two_members<long long>, L"12-3"},
        {"bool", load_two_members<bool>, L"1a"},
        {"double", load_two_members<double>, L"1.5.2"},
        {"float", load_two_members<float>, L"1e5e"},
        {"double", load_two_members<double>, L"inf0"},
        {"double", load_two_members<double>, L"2\t"},
        {"double", load_two_members<double>, L"2\r\n"},
    };
    for (const auto& c : cases) {
        const std::wstring number = c.number;
        EXPECT_EQ(c.load(L"5 " + number), archive_exception::stream_error) << c.type << " last";
        // In first place the text is read as an int, whatever the listed type. "1.5.2" then stops
        // at the first point after 1, and "inf0" has no digits at the front at all.
        EXPECT_EQ(c.load(number + L" 1"), archive_exception::stream_error) << c.type << " first";
    }
    // A number may end at the end of the stream, at a space or at a line feed, and a line feed
    // also works as the separator between two numbers.
    for (const wchar_t* valid : {L"5 1", L"5 1 ", L"5 1\n", L"5\n1"}) {
        EXPECT_EQ(load_two_members<int>(valid), std::nullopt)
            << ::testing::PrintToString(std::wstring(valid));
    }
}

TEST(TextNumberInput, TwoMembersLoadWhenBothAreThere) {
    // Both values differ from the members' defaults of -3 and 9, so a member that was skipped
    // would be noticed.
    std::wistringstream is(two_members_prefix + L"5 -7");
    text_wiarchive ia(is);
    two_members<long> loaded;
    ia >> loaded;
    EXPECT_EQ(loaded.first, 5);
    EXPECT_EQ(loaded.second, -7);
}

// One value read from `text` by an archive without header. A tied stream is read by the
// stream's own extraction, an untied one straight from its buffer: both must agree.
struct one_load {
    // Empty when the load returned normally.
    std::optional<archive_exception::exception_code> error;
    bool unchanged = false;  // the target kept its bytes
    bool failed = false;     // the stream is left failed
};

template <class T>
one_load load_one(const std::wstring& text, bool tied) {
    std::wistringstream is(text);
    std::wostringstream tie_target;
    // Only the presence of a tie matters here; what reaches the tied stream is not examined.
    if (tied) is.tie(&tie_target);
    one_load result;
    T t;
    // Filling the target with a fixed byte pattern makes a stray store visible, including a store
    // of zero. Working on bytes rather than values also keeps the check valid where the pattern is
    // no ordinary number of T, as with a NaN or with the padding of a long double.
    std::memset(&t, 0x5A, sizeof t);
    T before;
    std::memcpy(&before, &t, sizeof t);
    {
        text_wiarchive ia(is, ka::no_header);
        result.error = thrown_by([&] { ia.load(t); });
    }
    result.unchanged = std::memcmp(&before, &t, sizeof t) == 0;
    // Read after the archive is destroyed, so the failure has to remain on the caller's stream
    // beyond the archive's lifetime.
    result.failed = is.fail();
    return result;
}

template <class T>
void expect_refused(const wchar_t* text) {
    // Both reading routes must refuse in the same way. Standard extraction stores zero or the
    // nearest limit when a conversion fails, so an untouched target is a stricter demand than the
    // stream's own behaviour.
    for (bool tied : {false, true}) {
        const one_load r = load_one<T>(text, tied);
        EXPECT_EQ(r.error, archive_exception::stream_error)
            << "accepted " << ::testing::PrintToString(std::wstring(text))
            << (tied ? " (tied)" : "");
        EXPECT_TRUE(r.unchanged) << ::testing::PrintToString(std::wstring(text));
        EXPECT_TRUE(r.failed) << ::testing::PrintToString(std::wstring(text));
    }
}

TEST(TextNumberInput, ValuesBeyondTheirTypeAreRefusedNotWrapped) {
    // The function pointer fixes the type each text is read as. Most integer entries lie one step
    // outside the range, where wrapping would give a believable value: 200 as a char would be -56,
    // and 4294967295 as a wchar_t would be -1. The -1 entries for unsigned types matter because
    // standard extraction accepts a minus sign there and wraps the value. The entries for long
    // assume that it has 64 bits.
    const struct {
        const wchar_t* text;
        void (*check)(const wchar_t*);
    } cases[] = {
        {L"2", expect_refused<bool>},
        {L"-1", expect_refused<bool>},
        {L"10", expect_refused<bool>},
        // A narrow character is written as -128 to 127, whatever the sign of char.
        {L"128", expect_refused<char>},
        {L"200", expect_refused<char>},
        {L"255", expect_refused<char>},
        {L"300", expect_refused<char>},
        {L"-129", expect_refused<char>},
        {L"65535", expect_refused<char>},
        {L"128", expect_refused<signed char>},
        {L"-129", expect_refused<signed char>},
        {L"256", expect_refused<unsigned char>},
        {L"65535", expect_refused<unsigned char>},
        {L"-1", expect_refused<unsigned char>},
        {L"32768", expect_refused<short>},
        {L"70000", expect_refused<short>},
        {L"-32769", expect_refused<short>},
        {L"65536", expect_refused<unsigned short>},
        {L"-1", expect_refused<unsigned short>},
        {L"2147483648", expect_refused<int>},
        {L"-2147483649", expect_refused<int>},
        {L"4294967296", expect_refused<unsigned int>},
        {L"-1", expect_refused<unsigned int>},
        {L"9223372036854775808", expect_refused<long>},
        {L"-9223372036854775809", expect_refused<long>},
        {L"18446744073709551616", expect_refused<unsigned long>},
        {L"-1", expect_refused<unsigned long>},
        {L"9223372036854775808", expect_refused<long long>},
        {L"18446744073709551616", expect_refused<unsigned long long>},
        {L"-1", expect_refused<unsigned long long>},
        // A wide character is written as a signed 32-bit number.
        {L"2147483648", expect_refused<wchar_t>},
        {L"4294967295", expect_refused<wchar_t>},
        {L"-2147483649", expect_refused<wchar_t>},
        {L"-4294967295", expect_refused<wchar_t>},
        {L"3.5e38", expect_refused<float>},
        {L"-3.5e38", expect_refused<float>},
        {L"1e39", expect_refused<float>},
        {L"1e999", expect_refused<double>},
        {L"-1e999", expect_refused<double>},
        {L"1.8e308", expect_refused<double>},
        {L"1e5000", expect_refused<long double>},
        {L"-1e5000", expect_refused<long double>},
    };
    for (const auto& c : cases) {
        c.check(c.text);
    }
}

// Each value's text, as the writer writes it; the reader takes it back to the same value.
template <class T>
std::wstring written_text(T value, bool tied) {
    std::wostringstream os;
    std::wostringstream tie_target;
    // The tie must make no difference to the text: callers compare the result of both settings
    // with the same literal.
    if (tied) os.tie(&tie_target);
    {
        text_woarchive oa(os, ka::no_header);
        oa.save(value);
    }
    return os.str();
}

// Plain == is not enough for floating point: a NaN differs from itself, and -0.0 equals 0.0. Two
// NaNs therefore count as equal when their signs agree, a NaN never matches a number, and zeros
// must agree in sign, so "-0" read back as 0 is a failure.
template <class T>
bool same_value(T a, T b) {
    // if constexpr keeps the isnan and signbit calls from being compiled for integer types.
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b)) {
            return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
        }
        return a == b && std::signbit(a) == std::signbit(b);
    } else {
        return a == b;
    }
}

template <class T>
void expect_written_and_read(T value, const wchar_t* text) {
    for (bool tied : {false, true}) {
        const auto shown = ::testing::PrintToString(std::wstring(text)) + (tied ? " (tied)" : "");
        EXPECT_EQ(written_text(value, tied), text) << shown;
        // The reader gets the expected literal rather than the writer's output, so a wrong writer
        // and a wrong reader are reported separately and cannot cancel each other out.
        std::wistringstream is(text);
        std::wostringstream tie_target;
        if (tied) is.tie(&tie_target);
        text_wiarchive ia(is, ka::no_header);
        T loaded{};
        EXPECT_EQ(thrown_by([&] { ia.load(loaded); }), std::nullopt) << shown;
        EXPECT_TRUE(same_value(loaded, value)) << shown;
    }
}

TEST(TextNumberInput, EveryEdgeValueTheWriterProducesReadsBack) {
    // These are constexpr so that the lambdas below can pass them by value without capturing them.
    constexpr double dnan = std::numeric_limits<double>::quiet_NaN();
    constexpr double dinf = std::numeric_limits<double>::infinity();
    constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
    constexpr float finf = std::numeric_limits<float>::infinity();
    // Each entry wraps a call with its own T, and std::function<void()> lets these different
    // instantiations share one array.
    const std::function<void()> cases[] = {
        [] { expect_written_and_read(false, L"0"); },
        [] { expect_written_and_read(true, L"1"); },
        [] { expect_written_and_read(static_cast<char>(-128), L"-128"); },
        [] { expect_written_and_read(static_cast<char>(-1), L"-1"); },
        [] { expect_written_and_read(static_cast<char>(127), L"127"); },
        [] { expect_written_and_read(static_cast<signed char>(-128), L"-128"); },
        [] { expect_written_and_read(static_cast<unsigned char>(255), L"255"); },
        [] { expect_written_and_read(static_cast<unsigned char>(0), L"0"); },
        [] { expect_written_and_read(std::numeric_limits<short>::min(), L"-32768"); },
        [] { expect_written_and_read(std::numeric_limits<unsigned short>::max(), L"65535"); },
        [] { expect_written_and_read(std::numeric_limits<int>::min(), L"-2147483648"); },
        [] { expect_written_and_read(std::numeric_limits<unsigned int>::max(), L"4294967295"); },
        [] { expect_written_and_read(std::numeric_limits<long>::min(), L"-9223372036854775808"); },
        [] {
            expect_written_and_read(std::numeric_limits<unsigned long long>::max(),
                                    L"18446744073709551615");
        },
        [] { expect_written_and_read(static_cast<wchar_t>(-1), L"-1"); },
        [] { expect_written_and_read(std::numeric_limits<wchar_t>::min(), L"-2147483648"); },
        [] { expect_written_and_read(std::numeric_limits<wchar_t>::max(), L"2147483647"); },
        [] { expect_written_and_read(std::numeric_limits<float>::max(), L"3.40282347e+38"); },
        [] { expect_written_and_read(std::numeric_limits<float>::lowest(), L"-3.40282347e+38"); },
        [] {
            // A subnormal must not be mistaken for an out-of-range number; the C conversion
            // functions are allowed to report a range error for such results even though the value
            // can be represented.
            expect_written_and_read(std::numeric_limits<float>::denorm_min(), L"1.40129846e-45");
        },
        [] { expect_written_and_read(1.0f / 3, L"0.333333343"); },
        [] { expect_written_and_read(-0.0f, L"-0"); },
        [] { expect_written_and_read(fnan, L"nan"); },
        [] { expect_written_and_read(-fnan, L"-nan"); },
        [] { expect_written_and_read(finf, L"inf"); },
        [] { expect_written_and_read(-finf, L"-inf"); },
        [] {
            // The last digit is rounded, yet the text has to convert back to the largest finite
            // double, not to infinity.
            expect_written_and_read(std::numeric_limits<double>::max(), L"1.7976931348623157e+308");
        },
        [] {
            expect_written_and_read(std::numeric_limits<double>::denorm_min(),
                                    L"4.9406564584124654e-324");
        },
        [] {
            expect_written_and_read(std::numeric_limits<double>::min(), L"2.2250738585072014e-308");
        },
        [] { expect_written_and_read(0.1, L"0.10000000000000001"); },
        [] { expect_written_and_read(dnan, L"nan"); },
        [] { expect_written_and_read(-dnan, L"-nan"); },
        [] { expect_written_and_read(dinf, L"inf"); },
        [] { expect_written_and_read(-dinf, L"-inf"); },
        [] {
            // The text has 21 significant digits, which is what a long double with a 64-bit
            // significand needs; the literal holds for platforms with that format.
            expect_written_and_read(std::numeric_limits<long double>::max(),
                                    L"1.18973149535723176502e+4932");
        },
    };
    for (const auto& c : cases) {
        c();
    }
}

// With the caller's stream in hexadecimal, a narrow character is written as the 16-bit
// pattern of its value and a wide one as its 32-bit pattern; the reader on a stream set the
// same way takes exactly those patterns.
TEST(TextNumberInput, HexadecimalPatternsReadBackAndNothingElse) {
    // A value is first extended to 16 bits with its sign, so -128 becomes ff80, while 127 needs no
    // leading zeros and stays 7f.
    const struct {
        char value;
        const wchar_t* text;
    } narrow[] = {{-1, L"ffff"}, {-128, L"ff80"}, {127, L"7f"}, {0, L"0"}};
    for (const auto& c : narrow) {
        std::wostringstream os;
        os.setf(std::ios_base::hex, std::ios_base::basefield);
        {
            text_woarchive oa(os, ka::no_header);
            oa.save(c.value);
        }
        EXPECT_EQ(os.str(), c.text);
        // The base is not recorded in the text, so the reading stream has to be given the same
        // flag as the writing one.
        std::wistringstream is(c.text);
        is.setf(std::ios_base::hex, std::ios_base::basefield);
        text_wiarchive ia(is, ka::no_header);
        // Starts at a value that is not in the table, so a load that stored nothing would be
        // caught.
        char loaded = 1;
        EXPECT_EQ(thrown_by([&] { ia.load(loaded); }), std::nullopt) << c.text;
        EXPECT_EQ(loaded, c.value) << ::testing::PrintToString(std::wstring(c.text));
    }
    // Patterns that no narrow character produces: 80 is 128 without the sign extension, ff7f would
    // be -129, 100 is 256, 10000 needs 17 bits, and -1 carries a sign that hexadecimal output does
    // not use.
    for (const wchar_t* text : {L"80", L"ff7f", L"100", L"10000", L"-1"}) {
        std::wistringstream is(text);
        is.setf(std::ios_base::hex, std::ios_base::basefield);
        text_wiarchive ia(is, ka::no_header);
        char loaded = 1;
        EXPECT_EQ(thrown_by([&] { ia.load(loaded); }), archive_exception::stream_error)
            << ::testing::PrintToString(std::wstring(text));
        EXPECT_EQ(loaded, 1);
    }
    // Taken as a plain number, ffffffff is 4294967295 and exceeds the largest wchar_t. It loads
    // only when it is understood as a 32-bit pattern, which gives -1; likewise 80000000 gives the
    // minimum.
    const struct {
        wchar_t value;
        const wchar_t* text;
    } wide[] = {{static_cast<wchar_t>(-1), L"ffffffff"},
                {std::numeric_limits<wchar_t>::min(), L"80000000"},
                {L'A', L"41"}};
    for (const auto& c : wide) {
        std::wostringstream os;
        os.setf(std::ios_base::hex, std::ios_base::basefield);
        {
            text_woarchive oa(os, ka::no_header);
            oa.save(c.value);
        }
        EXPECT_EQ(os.str(), c.text);
        std::wistringstream is(c.text);
        is.setf(std::ios_base::hex, std::ios_base::basefield);
        text_wiarchive ia(is, ka::no_header);
        wchar_t loaded = 0;
        EXPECT_EQ(thrown_by([&] { ia.load(loaded); }), std::nullopt);
        EXPECT_EQ(loaded, c.value) << ::testing::PrintToString(std::wstring(c.text));
    }
}

// In octal and hexadecimal the stream writes signed numbers as the unsigned pattern of their
// width; the reader on a stream set the same way takes them back to the same values.
TEST(TextNumberInput, SignedNumbersInOctalAndHexadecimalReadBack) {
    // The same sequence is run in both bases. In octal a short of -1 has the pattern 177777.
    for (const std::ios_base::fmtflags base : {std::ios_base::hex, std::ios_base::oct}) {
        std::wostringstream os;
        os.setf(base, std::ios_base::basefield);
        {
            text_woarchive oa(os, ka::no_header);
            oa.save(short{-1});
            oa.save(std::numeric_limits<short>::min());
            oa.save(-1);
            oa.save(std::numeric_limits<int>::min());
            oa.save(-1L);
            oa.save(std::numeric_limits<long long>::min());
            static_cast<ka::detail::basic_oarchive&>(oa).vsave(ka::class_id_type(-1));
        }
        // The literal is checked for hexadecimal only; octal is covered by reading the values back
        // below.
        if (base == std::ios_base::hex) {
            EXPECT_EQ(os.str(),
                      L"ffff 8000 ffffffff 80000000 ffffffffffffffff 8000000000000000 ffffffff");
        }
        std::wistringstream is(os.str());
        is.setf(base, std::ios_base::basefield);
        text_wiarchive ia(is, ka::no_header);
        short s1 = 0, s2 = 0;
        int i1 = 0, i2 = 0;
        long l1 = 0;
        long long ll = 0;
        ka::class_id_type id;
        // The text holds no types, so the loads must follow the order and types of the saves. The
        // width of the target decides the sign: ffff is -1 for a short because it fills all 16
        // bits, whereas an int needs ffffffff.
        ia.load(s1);
        ia.load(s2);
        ia.load(i1);
        ia.load(i2);
        ia.load(l1);
        ia.load(ll);
        static_cast<ka::detail::basic_iarchive&>(ia).vload(id);
        EXPECT_EQ(s1, -1);
        EXPECT_EQ(s2, std::numeric_limits<short>::min());
        EXPECT_EQ(i1, -1);
        EXPECT_EQ(i2, std::numeric_limits<int>::min());
        EXPECT_EQ(l1, -1L);
        EXPECT_EQ(ll, std::numeric_limits<long long>::min());
        EXPECT_EQ(id.value(), -1);
    }
}

// Fixed notation would write 1e-300 as 0 and hexadecimal floating point does not read back:
// under either, floating-point values are written in the general notation. The caller's
// scientific notation is kept.
TEST(TextNumberInput, FloatingPointNotationsThatLoseValuesAreNotUsed) {
    // Setting fixed and scientific together is how the standard library selects hexadecimal
    // floating point, so the second row is that notation. The scientific row has one digit more
    // than the general form, because the precision then counts the digits after the point: 17 for
    // double and 9 for float.
    const struct {
        std::ios_base::fmtflags notation;
        const wchar_t* text;
    } cases[] = {
        {std::ios_base::fixed, L"1e-300 0.33333333333333331 0.100000001 1.0000000000000001e+300"},
        {std::ios_base::fixed | std::ios_base::scientific,
         L"1e-300 0.33333333333333331 0.100000001 1.0000000000000001e+300"},
        {std::ios_base::scientific,
         L"1.00000000000000003e-300 3.33333333333333315e-01 1.000000015e-01 "
         L"1.00000000000000005e+300"},
    };
    for (const auto& c : cases) {
        std::wostringstream os;
        // The floatfield mask clears the previous notation first, so that exactly the bits of the
        // row are set.
        os.setf(c.notation, std::ios_base::floatfield);
        {
            text_woarchive oa(os, ka::no_header);
            oa.save(1e-300);
            oa.save(1.0 / 3);
            oa.save(0.1f);
            oa.save(1e300);
        }
        EXPECT_EQ(os.str(), c.text);
        // Whatever notation the archive uses for its own output, the caller finds the original
        // setting afterwards.
        EXPECT_EQ(os.flags() & std::ios_base::floatfield, c.notation);
        std::wistringstream is(os.str());
        is.setf(c.notation, std::ios_base::floatfield);
        text_wiarchive ia(is, ka::no_header);
        double small = 0, third = 0, large = 0;
        float tenth = 0;
        ia.load(small);
        ia.load(third);
        ia.load(tenth);
        ia.load(large);
        // Exact comparison is intended: 17 significant digits for a double and 9 for a float
        // identify one value, so no tolerance is needed.
        EXPECT_EQ(small, 1e-300);
        EXPECT_EQ(third, 1.0 / 3);
        EXPECT_EQ(tenth, 0.1f);
        EXPECT_EQ(large, 1e300);
    }
}

// A string's length is followed by exactly one space, the only separator the writer puts
// there.
TEST(TextNumberInput, StringLengthNeedsItsSpace) {
    // The refused texts have a wrong character after the length, no character at all, a line feed
    // (which is fine after an ordinary number), a negative length, no number, and an empty stream.
    for (const wchar_t* text : {L"3xabc", L"3", L"3\nabc", L"-1 abc", L"x abc", L""}) {
        std::wistringstream is(text);
        text_wiarchive ia(is, ka::no_header);
        std::wstring loaded = L"old";
        EXPECT_EQ(thrown_by([&] { ia.load(loaded); }), archive_exception::stream_error)
            << ::testing::PrintToString(std::wstring(text));
    }
    // The same length and characters with the proper space load, so the refusals above are due to
    // what stands at the length.
    std::wistringstream is(L"3 abc");
    text_wiarchive ia(is, ka::no_header);
    std::wstring loaded;
    ia.load(loaded);
    EXPECT_EQ(loaded, L"abc");
}

// A narrow string's characters are the bytes' widened forms; a character that is the form of
// no byte is refused rather than read as NUL.
TEST(TextNumberInput, NarrowStringCharactersThatNoByteIsWrittenAsAreRefused) {
    // A character above 255 must not be cut to a byte: \x100 would turn into NUL and \x20AC into
    // 0xAC. The literals are split after \xFF because a following b would be read as another
    // hexadecimal digit, and the NUL is appended separately because a literal passed as a pointer
    // would end there.
    const struct {
        std::wstring text;
        std::optional<std::string> loaded;  // nothing: refused
    } cases[] = {
        {L"3 a\xFF"
         L"b",
         std::string("a\xFF"
                     "b")},
        {std::wstring(L"1 ") + L'\0', std::string(1, '\0')},
        {L"1 \x100", std::nullopt},
        {L"2 a\x20AC", std::nullopt},
        {L"1 \xFFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases) {
        std::wistringstream is(c.text);
        text_wiarchive ia(is, ka::no_header);
        std::string s;
        const auto error = thrown_by([&] { ia.load(s); });
        // Where loading should succeed the content is compared too, so a byte such as 0xFF has to
        // return with its value intact.
        if (c.loaded) {
            EXPECT_EQ(error, std::nullopt) << ::testing::PrintToString(c.text);
            EXPECT_EQ(s, *c.loaded);
        } else {
            EXPECT_EQ(error, archive_exception::stream_error) << ::testing::PrintToString(c.text);
        }
    }
}

// The bookkeeping tokens are numbers too: a tracking flag other than 0 or 1, or a version
// beyond 32 bits, is refused where it is read.
TEST(TextNumberInput, TokensAreCheckedAsTheirNumbers) {
    // The loaders take the base class because vload is called through it. The texts cover a flag
    // of 2, an empty stream, a version one past the 32-bit maximum and a negative one, an object
    // id that is no number, and a class id one past the signed 32-bit maximum.
    const struct {
        const wchar_t* text;
        std::function<void(ka::detail::basic_iarchive&)> load;
    } cases[] = {
        {L"2",
         [](ka::detail::basic_iarchive& ia) {
             ka::tracking_type t;
             ia.vload(t);
         }},
        {L"",
         [](ka::detail::basic_iarchive& ia) {
             ka::tracking_type t;
             ia.vload(t);
         }},
        {L"4294967296",
         [](ka::detail::basic_iarchive& ia) {
             ka::version_type v;
             ia.vload(v);
         }},
        {L"-1",
         [](ka::detail::basic_iarchive& ia) {
             ka::version_type v;
             ia.vload(v);
         }},
        {L"x",
         [](ka::detail::basic_iarchive& ia) {
             ka::object_id_type o;
             ia.vload(o);
         }},
        {L"2147483648",
         [](ka::detail::basic_iarchive& ia) {
             ka::class_id_type c;
             ia.vload(c);
         }},
        {L"x 4 name",
         [](ka::detail::basic_iarchive& ia) {
             // The name is built on a local array of the size its class prescribes. The text has x
             // where the length of the name belongs, so the load must fail there instead of moving
             // on to the 4.
             char buffer[ka::class_name_type::buffer_size] = {};
             ka::class_name_type n(buffer);
             ia.vload(n);
         }},
    };
    for (const auto& c : cases) {
        std::wistringstream is(c.text);
        text_wiarchive ia(is, ka::no_header);
        // Only the load runs inside thrown_by, so an exception from constructing the archive would
        // fail the test rather than pass for the expected error.
        EXPECT_EQ(thrown_by([&] { c.load(ia); }), archive_exception::stream_error)
            << ::testing::PrintToString(std::wstring(c.text));
    }
}

}  // namespace
