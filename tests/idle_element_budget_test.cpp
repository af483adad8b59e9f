// Container elements that read nothing from the stream (empty classes, std::monostate) are
// charged to one budget per input archive, across all its containers and their nesting: a
// lying count cannot make a load work or allocate out of proportion to the input, while the
// archives the library writes load whatever they hold.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/detail/load_budget.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

// Every allocation through the global operator new is counted, so that a test can tell the
// peak of live memory while it loads a hostile archive.
#include "counting_operator_new.hpp"

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using budget = ka::detail::load_budget;

// An empty class that counts how many of it were made.
struct counted_empty {
    static inline std::size_t made = 0;
    counted_empty() { ++made; }
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

// A large class that saves nothing.
struct blob {
    char bytes[4096] = {};
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

struct outcome {
    bool refused = false;
    std::string where;
    std::size_t peak = 0;  // the most live heap memory the load took
};

template <class IArchive, class T>
outcome load_hostile(const std::wstring& body) {
    std::wistringstream is(body);
    outcome out;
    const std::size_t base = live_bytes.load();
    peak_bytes.store(base);
    {
        T t{};
        try {
            IArchive ia(is, ka::no_header | ka::no_codecvt);
            ia >> ks::make_nvp("v", t);
        } catch (const ka::archive_exception& e) {
            EXPECT_EQ(e.code, ka::archive_exception::stream_error);
            out.refused = true;
            out.where = e.where();
        }
    }
    out.peak = peak_bytes.load() - base;
    return out;
}

// An outer count, then `inner` repeated as often until the body is about `bytes` long, the
// first time followed by `first_only` (the description of the elements' class).
std::wstring repeated(const std::wstring& inner, std::size_t bytes,
                      const std::wstring& first_only = L"") {
    const std::size_t n = bytes / sizeof(wchar_t) / inner.size();
    std::wstring body = std::to_wstring(n);
    for (std::size_t i = 0; i != n; ++i)
        body += i == 0 ? inner + first_only : inner;
    return body;
}

std::wstring binary_count(std::uint64_t n) {
    return {static_cast<wchar_t>(static_cast<std::uint32_t>(n)),
            static_cast<wchar_t>(static_cast<std::uint32_t>(n >> 32))};
}

// What the refused loads may cost: the budget (a container growing to hold it may take twice as
// much again, beside the old storage), and a small multiple of the input.
std::size_t memory_bound(std::size_t input_bytes) {
    return 3 * budget::free_bytes + (2u << 20) + 16 * input_bytes;
}

TEST(IdleElementBudget, NestedContainersOfEmptyElementsAreRefusedEarly) {
    const std::wstring text_nested = repeated(L" 65536", 128 * 1024);
    std::wstring binary_nested = binary_count(5000);
    for (int i = 0; i != 5000; ++i)
        binary_nested += binary_count(65536);
    const struct {
        const char* what;
        std::function<outcome()> load;
        std::size_t input_bytes;
        const char* where;
    } cases[] = {
        {"vector<vector<monostate>>, text",
         [&] {
             return load_hostile<ka::text_wiarchive, std::vector<std::vector<std::monostate>>>(
                 text_nested);
         },
         text_nested.size() * sizeof(wchar_t),
         "v[32]; more elements that read nothing than the input read so far allows; offset 202"},
        {"vector<vector<monostate>>, binary",
         [&] {
             return load_hostile<ka::binary_wiarchive, std::vector<std::vector<std::monostate>>>(
                 binary_nested);
         },
         binary_nested.size() * sizeof(wchar_t),
         "v[32]; more elements that read nothing than the input read so far allows; offset 68"},
        {"list<vector<counted_empty>>, text",
         [&] {
             return load_hostile<ka::text_wiarchive, std::list<std::vector<counted_empty>>>(
                 repeated(L" 65536", 4096, L" 0 0 0"));
         },
         4096, ""},
        {"vector<blob>, text",
         [] { return load_hostile<ka::text_wiarchive, std::vector<blob>>(L"1099511627776 0 0 0"); },
         19 * sizeof(wchar_t),
         "v; more storage for elements that read nothing than the input read so far allows; "
         "offset 19"},
        {"set<monostate>, text: a duplicate each",
         [] {
             return load_hostile<ka::text_wiarchive, std::multiset<std::monostate>>(
                 L"1099511627776");
         },
         13 * sizeof(wchar_t), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        counted_empty::made = 0;
        const outcome out = c.load();
        EXPECT_TRUE(out.refused);
        if (*c.where != '\0') {
            EXPECT_EQ(out.where, c.where);
        }
        EXPECT_LT(out.peak, memory_bound(c.input_bytes));
        // The work done: no more elements than the budget allows for what the input holds
        // (every item read takes at least one character).
        EXPECT_LE(counted_empty::made,
                  budget::free_elements + 1 + budget::elements_per_item * c.input_bytes);
    }
}

// A valid archive of many empty elements reads nothing per element either: the budget's
// allowance holds them.
template <class OArchive, class IArchive, class T>
void expect_round_trip(const T& value) {
    std::wostringstream os;
    {
        OArchive oa(os);
        oa << ks::make_nvp("v", value);
    }
    std::wistringstream is(os.str());
    T back;
    IArchive ia(is);
    ia >> ks::make_nvp("v", back);
    EXPECT_EQ(back.size(), value.size());
}

TEST(IdleElementBudget, ValidArchivesOfManyEmptyElementsLoad) {
    const std::vector<std::monostate> million(1000000);
    expect_round_trip<ka::text_woarchive, ka::text_wiarchive>(million);
    expect_round_trip<ka::binary_woarchive, ka::binary_wiarchive>(million);
    const std::vector<std::vector<std::monostate>> nested(1000, std::vector<std::monostate>(1500));
    expect_round_trip<ka::text_woarchive, ka::text_wiarchive>(nested);
    expect_round_trip<ka::binary_woarchive, ka::binary_wiarchive>(nested);
    // Elements that read something are not charged at all.
    const std::vector<std::pair<int, blob>> read_each(4000);
    expect_round_trip<ka::binary_woarchive, ka::binary_wiarchive>(read_each);
}

}  // namespace
