// NaNs in the text and XML formats: the default NaN is "nan", every other one carries its
// payload as "nan(0x...)", and each reads back bit for bit, its sign included. The spellings are
// checked literally; malformed ones are refused by both readers.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/long_double.hpp>
#include <kelvo/serialization/serialization.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

// The bytes of a value that make it what it is (the 10 of an x86 extended long double).
template <class T>
constexpr std::size_t value_bytes =
    (std::is_same_v<T, long double> && std::numeric_limits<long double>::digits == 64)
        ? 10
        : sizeof(T);

template <class T>
std::string image_of(T x) {
    unsigned char bytes[sizeof(T)] = {};
    std::memcpy(bytes, &x, sizeof x);
    std::string shown;
    for (std::size_t i = value_bytes<T>; i-- != 0;) {
        static const char hex[] = "0123456789abcdef";
        shown += hex[bytes[i] >> 4];
        shown += hex[bytes[i] & 15];
    }
    return shown;
}

float float_of(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

double double_of(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// An x86 extended long double from its sign and exponent and its 64 significand bits.
long double long_double_of(std::uint16_t sign_and_exponent, std::uint64_t significand) {
    long double x = 0;
    std::memcpy(&x, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &sign_and_exponent, 2);
    return x;
}

template <class T>
std::wstring text_of(T x) {
    std::wostringstream os;
    {
        ka::text_woarchive oa(os, ka::no_header);
        oa << x;
    }
    return os.str();
}

template <class T>
std::optional<T> from_text(const std::wstring& text) {
    std::wistringstream is(text);
    ka::text_wiarchive ia(is, ka::no_header);
    T x{};
    try {
        ia >> x;
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::stream_error);
        return std::nullopt;
    }
    return x;
}

const std::wstring xml_head =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    L"<!DOCTYPE kelvo_serialization>\n"
    L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";
const std::wstring xml_tail = L"</kelvo_serialization>\n";

template <class T>
std::wstring xml_of(T x) {
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os);
        oa << make_nvp("x", x);
    }
    return os.str();
}

template <class T>
std::optional<T> from_xml(const std::wstring& value_text) {
    std::wistringstream is(xml_head + L"<x>" + value_text + L"</x>\n" + xml_tail);
    T x{};
    try {
        ka::xml_wiarchive ia(is);
        ia >> make_nvp("x", x);
    } catch (const ka::archive_exception&) {
        return std::nullopt;
    }
    return x;
}

template <class T>
void expect_spelled(T x, const std::wstring& text) {
    const std::string shown = image_of(x);
    EXPECT_EQ(text_of(x), text) << shown;
    EXPECT_EQ(xml_of(x), xml_head + L"<x>" + text + L"</x>\n" + xml_tail) << shown;
    const std::optional<T> from_t = from_text<T>(text);
    ASSERT_TRUE(from_t) << shown;
    EXPECT_EQ(image_of(*from_t), shown);
    const std::optional<T> from_x = from_xml<T>(text);
    ASSERT_TRUE(from_x) << shown;
    EXPECT_EQ(image_of(*from_x), shown);
}

TEST(NanPayload, EveryNanIsSpelledWithItsPayloadAndReadsBackBitForBit) {
    const std::function<void()> cases[] = {
        // The default NaN and its negative keep their plain spelling.
        [] { expect_spelled(double_of(0x7ff8000000000000), L"nan"); },
        [] { expect_spelled(double_of(0xfff8000000000000), L"-nan"); },
        [] { expect_spelled(double_of(0x7ff8000000000001), L"nan(0x8000000000001)"); },
        [] { expect_spelled(double_of(0x7ff0000000000001), L"nan(0x1)"); },  // signalling
        [] { expect_spelled(double_of(0xfff4000000000000), L"-nan(0x4000000000000)"); },
        [] { expect_spelled(double_of(0x7fffffffffffffff), L"nan(0xfffffffffffff)"); },
        [] { expect_spelled(float_of(0x7fc00000), L"nan"); },
        [] { expect_spelled(float_of(0xffc00000), L"-nan"); },
        [] { expect_spelled(float_of(0x7fc00001), L"nan(0x400001)"); },
        [] { expect_spelled(float_of(0x7f800001), L"nan(0x1)"); },  // signalling
        [] { expect_spelled(float_of(0xffa00000), L"-nan(0x200000)"); },
        [] { expect_spelled(float_of(0x7fffffff), L"nan(0x7fffff)"); },
        [] { expect_spelled(long_double_of(0x7fff, 0xc000000000000000), L"nan"); },
        [] { expect_spelled(long_double_of(0xffff, 0xc000000000000000), L"-nan"); },
        // The x86 extended format's payload holds its explicit integer bit.
        [] {
            expect_spelled(long_double_of(0x7fff, 0xc000000000000001), L"nan(0xc000000000000001)");
        },
        [] {
            expect_spelled(long_double_of(0x7fff, 0x8000000000000001), L"nan(0x8000000000000001)");
        },
        [] {
            expect_spelled(long_double_of(0xffff, 0xffffffffffffffff), L"-nan(0xffffffffffffffff)");
        },
    };
    for (const auto& c : cases)
        c();
}

// What the readers refuse: anything but "0x", lower-case digits without leading zeros that fit
// the type's payload and are not the default one's, and ")".
TEST(NanPayload, MalformedPayloadsAreRefusedByBothReaders) {
    const struct {
        const wchar_t* text;
        bool for_float;  // refused for float (as too wide or the default), taken for double
    } cases[] = {
        {L"nan(", false},
        {L"nan()", false},
        {L"nan(0x)", false},
        {L"nan(1)", false},
        {L"nan(x1)", false},
        {L"nan(0X1)", false},
        {L"nan(0x1", false},
        {L"nan(0xA)", false},
        {L"nan(0xg)", false},
        {L"nan(0x01)", false},
        {L"nan(0x0)", false},  // an infinity, not a NaN
        {L"nan(0x1 )", false},
        {L"nan(0x1))", false},
        {L"nan(-0x1)", false},
        {L"nan(0x8000000000000)", false},   // double's default payload is spelled "nan"
        {L"nan(0x10000000000000)", false},  // wider than double's payload
        {L"nan(0x10000000000000000)", false},
        {L"inf(0x1)", false},
        {L"nan(0x400000)", true},  // float's default payload
        {L"nan(0x800000)", true},  // wider than float's payload
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(std::wstring(c.text));
        EXPECT_FALSE(from_text<float>(c.text)) << shown;
        EXPECT_FALSE(from_xml<float>(c.text)) << shown;
        EXPECT_EQ(from_text<double>(c.text).has_value(), c.for_float) << shown;
        EXPECT_EQ(from_xml<double>(c.text).has_value(), c.for_float) << shown;
    }
}

// An x86 extended NaN has its integer bit set: a pseudo-NaN or pseudo-infinity (an invalid
// operand with the bit clear) is written with its whole significand, which the readers refuse
// rather than load as another value; so is such a payload written by hand.
TEST(NanPayload, ExtendedPayloadsWithoutTheIntegerBitAreRefused) {
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "not the x86 format";
    const struct {
        long double value;
        const wchar_t* text;
    } written[] = {
        {long_double_of(0x7fff, 0x4000000000000000), L"nan(0x4000000000000000)"},
        {long_double_of(0x7fff, 0x0000000000000001), L"nan(0x1)"},
        {long_double_of(0xffff, 0x0000000000000000), L"-nan(0x0)"},
    };
    for (const auto& c : written) {
        EXPECT_EQ(text_of(c.value), c.text);
        EXPECT_FALSE(from_text<long double>(c.text));
        EXPECT_FALSE(from_xml<long double>(c.text));
    }
    EXPECT_FALSE(from_text<long double>(L"nan(0x7fffffffffffffff)"));
    EXPECT_FALSE(from_text<long double>(L"nan(0xc000000000000000)"));  // the default's
    EXPECT_FALSE(from_text<long double>(L"nan(0x10000000000000000)"));
}

}  // namespace
