// The newer standard type families read archives whose counts, sizes and lengths lie: each
// load ends in one of the library's exceptions, with memory in proportion to the input.
#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <forward_list>
#include <functional>
#include <new>
#include <queue>
#include <sstream>
#include <stack>
#include <string>
#include <valarray>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/detail/load_budget.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

// Every allocation through the global operator new is counted, so that a test can tell the
// peak of live memory while it loads a hostile archive.
#include "counting_operator_new.hpp"

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
    bool operator<(const point& o) const { return x < o.x; }
};

// What a hostile load may cost: a fixed allowance for the archive and one bounded chunk,
// plus a small multiple of the input.
std::size_t memory_bound(std::size_t input_bytes) {
    return (2u << 20) + 16 * input_bytes;
}

// Loads a T from the archive body `body` (no header), which must end in a library exception
// with bounded memory; `allowance`: what the archive allows beyond the bound.
template <class IArchive, class T>
void expect_bounded_refusal(const char* row, const std::wstring& body, std::size_t allowance = 0) {
    SCOPED_TRACE(row);
    std::wistringstream is(body);
    const std::size_t base = live_bytes.load();
    peak_bytes.store(base);
    bool refused = false;
    {
        T t{};
        try {
            IArchive ia(is, ka::no_header | ka::no_codecvt);
            ia >> ks::make_nvp("v", t);
        } catch (const ka::archive_exception&) {
            refused = true;
        } catch (const ka::iterators::dataflow_exception&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_LT(peak_bytes.load() - base, memory_bound(body.size() * sizeof(wchar_t)) + allowance);
}

void put_native(std::wstring& units, std::uint64_t value) {
    units.push_back(static_cast<wchar_t>(static_cast<std::uint32_t>(value)));
    units.push_back(static_cast<wchar_t>(static_cast<std::uint32_t>(value >> 32)));
}

// A binary body: a count (or length, or size) of `count`, then a few units of data.
std::wstring binary_body(std::uint64_t count) {
    std::wstring body;
    put_native(body, count);
    body += std::wstring(5, L'\x31');
    return body;
}

const std::uint64_t lying_counts[] = {0xFFFFFFFFull, 1ull << 40, 1ull << 63, ~0ull};

using text = ka::text_wiarchive;
using binary = ka::binary_wiarchive;
using xml = ka::xml_wiarchive;

TEST(StandardTypesHostile, LyingCountsInTextArchives) {
    for (const std::uint64_t count : lying_counts) {
        SCOPED_TRACE(count);
        const std::wstring n = std::to_wstring(count);
        const std::wstring items = n + L" 1 2 3 4 5";
        expect_bounded_refusal<text, std::forward_list<int>>("forward_list<int>", items);
        expect_bounded_refusal<text, std::forward_list<point>>("forward_list<point>", items);
        expect_bounded_refusal<text, std::queue<int>>("queue<int>", items);
        expect_bounded_refusal<text, std::stack<point>>("stack<point>", items);
        expect_bounded_refusal<text, std::priority_queue<int>>("priority_queue<int>", items);
        expect_bounded_refusal<text, std::valarray<int>>("valarray<int>", items);
        expect_bounded_refusal<text, std::valarray<point>>("valarray<point>", items);
        expect_bounded_refusal<text, std::vector<std::byte>>("vector<byte>", items);
        expect_bounded_refusal<text, std::bitset<8>>("bitset<8>", n + L" 8 10101010");
        expect_bounded_refusal<text, std::bitset<8>>("bitset<8> bits", L"8 " + n + L" 1010");
        expect_bounded_refusal<text, std::u16string>("u16string", n + L" abc");
        expect_bounded_refusal<text, std::u32string>("u32string", n + L" abc");
        expect_bounded_refusal<text, std::filesystem::path>("path", n + L" /tmp");
        expect_bounded_refusal<text, std::vector<long double>>("vector<long double>",
                                                               n + L" 0.5 1.5");
    }
}

TEST(StandardTypesHostile, LyingCountsInBinaryArchives) {
    for (const std::uint64_t count : lying_counts) {
        SCOPED_TRACE(count);
        const std::wstring body = binary_body(count);
        expect_bounded_refusal<binary, std::forward_list<int>>("forward_list<int>", body);
        expect_bounded_refusal<binary, std::queue<int>>("queue<int>", body);
        expect_bounded_refusal<binary, std::priority_queue<int>>("priority_queue<int>", body);
        expect_bounded_refusal<binary, std::valarray<int>>("valarray<int>: a raw block", body);
        expect_bounded_refusal<binary, std::valarray<point>>("valarray<point>", body);
        expect_bounded_refusal<binary, std::vector<std::byte>>("vector<byte>: a raw block", body);
        expect_bounded_refusal<binary, std::bitset<8>>("bitset<8>", body);
        expect_bounded_refusal<binary, std::u16string>("u16string: a raw block", body);
        expect_bounded_refusal<binary, std::u32string>("u32string: a raw block", body);
        expect_bounded_refusal<binary, std::filesystem::path>("path", body);
        expect_bounded_refusal<binary, std::vector<long double>>("vector<long double>", body);
    }
}

TEST(StandardTypesHostile, LyingCountsInXmlArchives) {
    for (const std::uint64_t count : lying_counts) {
        SCOPED_TRACE(count);
        const std::wstring n = std::to_wstring(count);
        const std::wstring items =
            L"<v><count>" + n + L"</count><item>1</item><item>2</item></v>\n";
        expect_bounded_refusal<xml, std::forward_list<int>>("forward_list<int>", items);
        expect_bounded_refusal<xml, std::priority_queue<int>>("priority_queue<int>", items);
        expect_bounded_refusal<xml, std::valarray<int>>("valarray<int>", items);
        expect_bounded_refusal<xml, std::vector<std::byte>>("vector<byte>", items);
        expect_bounded_refusal<xml, std::bitset<8>>(
            "bitset<8>", L"<v><size>" + n + L"</size><bits>10101010</bits></v>\n");
    }
}

// Elements that read nothing from the stream cannot make a lying count grow a container
// without end.
struct empty {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

TEST(StandardTypesHostile, ElementsThatReadNothingStopALyingCount) {
    // The storage the archive's budget allows such elements, which a container growing to hold
    // them may take twice again, beside the old storage.
    const std::size_t budget = 3 * ka::detail::load_budget::free_bytes;
    // The class description of `empty` once, then nothing.
    expect_bounded_refusal<text, std::forward_list<empty>>("forward_list<empty>",
                                                           L"1099511627776 0 0 0", budget);
    expect_bounded_refusal<text, std::valarray<empty>>("valarray<empty>", L"1099511627776 0 0 0",
                                                       budget);
}

}  // namespace
