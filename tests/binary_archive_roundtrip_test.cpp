/*
 * Saves values with binary_woarchive and loads them back with binary_wiarchive, over files and
 * in-memory streams. The format holds no type tags or separators, so a load has to name the same
 * type at the same place as the save did; save_everything and check_everything are mirror images
 * and must be changed together. Their values come from shared generators that give the same result
 * on each call. The remaining tests look at units that equal eof, at a stream shared with ordinary
 * text, and at a header with a lower version.
 */
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "binary_archive_support.hpp"

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;

class BinaryRoundTrip : public binary_test::scratch_file {};

// Called once for saving and again for checking, so it must return the same values in the same
// order each time.
template <class T>
std::vector<T> interesting() {
    using lim = std::numeric_limits<T>;
    // For floating types min() is the smallest positive normal number, hence lowest() as well; for
    // integers the two coincide and the value is merely saved twice.
    std::vector<T> v = {T(0), T(1), lim::min(), lim::max(), lim::lowest()};
    if constexpr (std::is_signed_v<T>) v.push_back(T(-1));
    if constexpr (std::is_floating_point_v<T>) {
        v.push_back(lim::infinity());
        v.push_back(-lim::infinity());
        v.push_back(lim::denorm_min());
        v.push_back(T(-0.0));
        // One third has no finite binary form, so its lowest mantissa bits matter and a detour
        // through decimal text with too few digits would show.
        v.push_back(T(1) / T(3));
    }
    return v;
}

template <class T>
void save_values(ka::binary_woarchive& oa) {
    for (const T& t : interesting<T>())
        oa.save(t);
}

// Compares through the bytes, so that -0.0 and 0.0 differ and the value is exact.
template <class T>
void check_values(ka::binary_wiarchive& ia) {
    for (const T& t : interesting<T>()) {
        T back{};
        ia.load(back);
        EXPECT_EQ(std::memcmp(&back, &t, sizeof(T)), 0) << typeid(T).name();
    }
}

// Save and check expand the same type list, and a comma fold runs from left to right, so the order
// of the list is the order in the archive and the two sides cannot drift apart.
template <class... T>
struct value_types {
    static void save(ka::binary_woarchive& oa) { (save_values<T>(oa), ...); }
    static void check(ka::binary_wiarchive& ia) { (check_values<T>(ia), ...); }
};

using arithmetic =
    value_types<bool, char, signed char, unsigned char, wchar_t, short, unsigned short, int,
                unsigned int, long, unsigned long, long long, unsigned long long, float, double>;

std::string narrow_of(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i);
    return s;
}

// Yields 0x20AC, 0x120AC, 0x220AC and so on: values beyond 16 bits show that whole units are kept,
// and none is zero, which would end the pointer forms early.
std::wstring wide_of(std::size_t n) {
    std::wstring s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<wchar_t>(0x20AC + 0x10000 * i);
    return s;
}

// The standard fixes the output of mt19937 for a given seed, so the checking side rebuilds the
// same block from n and seed instead of sharing it.
std::string block_of(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Any item added, removed or moved here needs the same change in check_everything, or the loads
// after it read the wrong bytes.
void save_everything(ka::binary_woarchive& oa) {
    kd::basic_oarchive& core = oa;
    for (unsigned v : {0u, 1u, 254u, 255u})
        core.vsave(ka::version_type(v));
    for (std::uint32_t id : {0u, 1u, 0xFFFFFFFFu})
        core.vsave(ka::object_id_type(id));
    for (std::int32_t id : {0, 1, 32767, -1})
        core.vsave(ka::class_id_type(id));
    core.vsave(ka::class_id_optional_type(9));
    core.vsave(ka::tracking_type(true));
    core.vsave(ka::tracking_type(false));
    core.vsave(ka::class_name_type(""));
    core.vsave(ka::class_name_type("shapes::circle"));
    // 127 characters is the longest class name that the reader accepts; 128 is refused.
    const std::string longest(127, 'n');
    core.vsave(ka::class_name_type(longest.c_str()));
    arithmetic::save(oa);
    // Lengths 0 to 9 meet the four possible remainders of a 4-byte unit, with and without full
    // units before them.
    for (std::size_t n = 0; n <= 9; ++n) {
        oa.save(narrow_of(n));
        oa.save(narrow_of(n).c_str());
        oa.save(wide_of(n));
        oa.save(wide_of(n).c_str());
        const std::string block = block_of(n, static_cast<unsigned>(n));
        oa.save_binary(block.data(), block.size());
    }
    const std::string big = block_of(3 << 20, 99);
    // Starts one byte into the buffer and has 3145727 bytes, so both an unaligned source and a
    // last unit with one pad byte are met in a long block.
    oa.save_binary(big.data() + 1, big.size() - 1);
    oa.save(std::string(200003, 'x'));                        // longer than one read chunk
    oa.save(std::wstring(150001, static_cast<wchar_t>(-1)));  // every unit FF FF FF FF
}

void check_everything(ka::binary_wiarchive& ia) {
    kd::basic_iarchive& core = ia;
    for (unsigned v : {0u, 1u, 254u, 255u}) {
        ka::version_type t;
        core.vload(t);
        EXPECT_EQ(t, ka::version_type(v));
    }
    for (std::uint32_t id : {0u, 1u, 0xFFFFFFFFu}) {
        ka::object_id_type t;
        core.vload(t);
        EXPECT_EQ(t, ka::object_id_type(id));
    }
    for (std::int32_t id : {0, 1, 32767, -1}) {
        ka::class_id_type t;
        core.vload(t);
        EXPECT_EQ(t, ka::class_id_type(id));
    }
    // The saver passed 9, for which no bytes were written. The load must leave 5 alone and consume
    // nothing, or the tracking flags after it would be read from the wrong place.
    ka::class_id_optional_type optional(5);
    core.vload(optional);
    EXPECT_EQ(optional, ka::class_id_optional_type(5));  // nothing was read into it
    for (bool on : {true, false}) {
        // Starts as the opposite of the expected value, so a load that stores nothing is noticed.
        ka::tracking_type t(!on);
        core.vload(t);
        EXPECT_EQ(t, ka::tracking_type(on));
    }
    for (const std::string& name :
         {std::string(), std::string("shapes::circle"), std::string(127, 'n')}) {
        char buffer[ka::class_name_type::buffer_size];
        // Filled with a non-zero byte so that the terminator found below must have come from the
        // load.
        std::memset(buffer, '?', sizeof buffer);
        ka::class_name_type t(buffer);
        core.vload(t);
        EXPECT_EQ(std::string(buffer), name);
    }
    arithmetic::check(ia);
    for (std::size_t n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        // The old content must be replaced, not appended to; this matters most for n = 0.
        std::string s = "old";
        ia.load(s);
        EXPECT_EQ(s, narrow_of(n));
        char chars[10];
        // The capacity counts the terminator: n characters need n + 1, and n itself would be
        // refused. The wide form below has room to spare instead.
        ia.load(chars, n + 1);  // exactly enough room
        EXPECT_EQ(std::string(chars), narrow_of(n));
        std::wstring ws = L"old";
        ia.load(ws);
        EXPECT_EQ(ws, wide_of(n));
        wchar_t wchars[12];
        ia.load(wchars, 12);
        EXPECT_EQ(std::wstring(wchars), wide_of(n));
        std::string block(n, '\0');
        ia.load_binary(block.data(), n);
        EXPECT_EQ(block, block_of(n, static_cast<unsigned>(n)));
    }
    const std::string big = block_of(3 << 20, 99);
    std::string back(big.size() - 1, '\0');
    ia.load_binary(back.data() + 0, back.size());
    // The block was saved from its second byte on, hence substr(1). EXPECT_TRUE keeps a failure
    // from printing megabytes.
    EXPECT_TRUE(back == big.substr(1));
    std::string text;
    ia.load(text);
    EXPECT_TRUE(text == std::string(200003, 'x'));
    std::wstring all_ones;
    ia.load(all_ones);
    EXPECT_TRUE(all_ones == std::wstring(150001, static_cast<wchar_t>(-1)));
}

TEST_F(BinaryRoundTrip, EveryItemKindThroughAFile) {
    {
        std::wofstream os(path, std::ios::binary);
        ka::binary_woarchive oa(os);
        save_everything(oa);
    }
    std::wifstream is(path, std::ios::binary);
    ka::binary_wiarchive ia(is);
    EXPECT_EQ(ia.get_library_version(), ka::ARCHIVE_VERSION());
    check_everything(ia);
    // Everything was consumed: the next load finds the end.
    int extra = 7;
    EXPECT_THROW(ia.load(extra), ka::archive_exception);
}

TEST_F(BinaryRoundTrip, WithoutHeaderOrFacetInMemory) {
    std::wstringstream ss;
    {
        // Without a header nothing in the stream tells how it was written, so the reader below has
        // to be given the same flags.
        ka::binary_woarchive oa(ss, ka::no_header | ka::no_codecvt);
        save_everything(oa);
    }
    ka::binary_wiarchive ia(ss, ka::no_header | ka::no_codecvt);
    check_everything(ia);
}

// Units of value FF FF FF FF look like the end of the stream to a stream buffer's character
// interface; they must neither vanish on the way out nor stop a read on the way back, wherever
// the buffer boundaries fall.
TEST_F(BinaryRoundTrip, AllOnesUnitsAtEveryBufferBoundary) {
    std::mt19937 gen(5);
    // About a third of the values are ordinary and the rest are -1, in random order. A lost
    // all-ones unit therefore shifts the values after it, and the comparison fails.
    std::vector<int> values;
    for (int i = 0; i < 60000; ++i)
        values.push_back(gen() % 3 == 0 ? 0x01020304 : -1);
    {
        std::wofstream os(path, std::ios::binary);
        ka::binary_woarchive oa(os, ka::no_header);
        for (int v : values)
            oa.save(v);
    }
    const std::string bytes = file_bytes();
    ASSERT_EQ(bytes.size(), values.size() * 4);
    // On a 4-byte int the file must be the plain memory image of the vector, with no padding in
    // between.
    EXPECT_EQ(std::memcmp(bytes.data(), values.data(), bytes.size()), 0);

    std::wifstream is(path, std::ios::binary);
    ka::binary_wiarchive ia(is, ka::no_header);
    std::vector<int> back(values.size());
    for (int& v : back)
        ia.load(v);
    EXPECT_TRUE(back == values);

    std::wstringstream ss;
    {
        ka::binary_woarchive oa(ss, ka::no_header | ka::no_codecvt);
        for (int v : values)
            oa.save(v);
        // The same values go out once more as a single block, which takes the path for raw data
        // rather than the one for single items; that makes 120000 units in total.
        oa.save_binary(values.data(), values.size() * sizeof(int));
    }
    ASSERT_EQ(ss.str().size(), 2 * values.size());
    ka::binary_wiarchive ib(ss, ka::no_header | ka::no_codecvt);
    for (int& v : back)
        ib.load(v);
    EXPECT_TRUE(back == values);
    std::vector<int> block(values.size());
    ib.load_binary(block.data(), block.size() * sizeof(int));
    EXPECT_TRUE(block == values);
}

// The stream goes on with its own locale where the archive stopped, in both directions.
TEST_F(BinaryRoundTrip, StreamContinuesAfterTheArchive) {
    {
        std::wofstream os(path, std::ios::binary);
        os << L"head ";
        {
            ka::binary_woarchive oa(os, ka::no_header);
            // The bytes 80 and FF are no ASCII and go through the archive's facet. Six characters
            // are padded to eight, so the archive part ends on a full unit even though it began at
            // file offset 5.
            oa.save(std::string("\x80\xFF mid"));
            oa.save(-1);
        }
        os << L" tail";
    }
    std::wifstream is(path, std::ios::binary);
    std::wstring word;
    is >> word;
    EXPECT_EQ(word, L"head");
    // Drops the blank that >> left behind. The archive begins right after it, and starting one
    // byte early would garble the length item.
    is.get();
    {
        ka::binary_wiarchive ia(is, ka::no_header);
        std::string s;
        ia.load(s);
        EXPECT_EQ(s, "\x80\xFF mid");
        int i = 0;
        ia.load(i);
        EXPECT_EQ(i, -1);
    }
    is >> word;
    // Shows that the input archive took no more than its own items and gave the locale back; >>
    // skips the blank in front of the word.
    EXPECT_EQ(word, L"tail");
}

TEST_F(BinaryRoundTrip, OlderLibraryVersionIsAcceptedAndRecorded) {
    // A header from library version 0: same layout, lower version byte.
    std::string bytes = binary_test::header_bytes();
    // Offset 28 is the low byte of the version: 8 bytes of length, 19 of signature and 1 of
    // padding come before it. A lower version is accepted, while a higher one is refused.
    bytes[28] = 0;
    bytes += binary_test::octets({42, 0, 0, 0});
    write_bytes(bytes);
    std::wifstream is(path, std::ios::binary);
    ka::binary_wiarchive ia(is);
    EXPECT_EQ(ia.get_library_version(), 0u);
    int v = 0;
    ia.load(v);
    EXPECT_EQ(v, 42);
}

}  // namespace
