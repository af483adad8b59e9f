// Deep structures: the nesting depth does not depend on the stack of the calling thread. The
// work of levels that would not fit on it runs on stack segments the archive maps, so a long
// list saves and loads on the main thread, a std::thread, a thread with a small stack and a
// fiber on a stack of a few KiB; nesting beyond the depth limit or the segments' memory cap is
// refused with the library's exception.
#include <gtest/gtest.h>

#include <pthread.h>
#include <ucontext.h>

#include <climits>
#include <exception>
#include <thread>
#include <vector>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/detail/sanitizers.hpp>
#include <kelvo/archive/detail/stack_segment.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

struct list_node {
    int value = 0;
    std::unique_ptr<list_node> next;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value) & KELVO_NVP(next);
    }
    // Iterative, so that destroying a long list does not recurse.
    ~list_node() {
        std::unique_ptr<list_node> rest = std::move(next);
        while (rest != nullptr)
            rest = std::move(rest->next);
    }
};

std::unique_ptr<list_node> list_of(int length) {
    auto head = std::make_unique<list_node>();
    list_node* last = head.get();
    for (int i = 1; i < length; ++i) {
        last->next = std::make_unique<list_node>();
        last = last->next.get();
        last->value = i;
    }
    return head;
}

// Whether the list holds 0, 1, ... length - 1.
bool is_list_of(const list_node* n, int length) {
    for (int i = 0; i != length; ++i, n = n->next.get())
        if (n == nullptr || n->value != i) return false;
    return n == nullptr;
}

enum class format { text, binary, xml };

const char* name_of(format f) {
    return f == format::text ? "text" : f == format::binary ? "binary" : "xml";
}

template <class OArchive, class T>
void save_to(std::wostream& os, const T& t, unsigned int flags = 0) {
    OArchive oa(os, flags);
    oa << make_nvp("list", t);
}

template <class T>
std::wstring saved(format f, const T& t, unsigned int flags = 0) {
    std::wostringstream os;
    if (f == format::text)
        save_to<ka::text_woarchive>(os, t, flags);
    else if (f == format::binary)
        save_to<ka::binary_woarchive>(os, t, flags);
    else
        save_to<ka::xml_woarchive>(os, t, flags);
    return os.str();
}

template <class IArchive, class T>
void load_by(const std::wstring& in, T& t) {
    std::wistringstream is(in);
    IArchive ia(is);
    ia >> make_nvp("list", t);
}

template <class T>
void load(format f, const std::wstring& in, T& t) {
    if (f == format::text)
        load_by<ka::text_wiarchive>(in, t);
    else if (f == format::binary)
        load_by<ka::binary_wiarchive>(in, t);
    else
        load_by<ka::xml_wiarchive>(in, t);
}

// Runs `f` on a new thread with a stack of `size` bytes.
void run_on_stack(std::size_t size, const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
    pthread_t thread;
    const auto body = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// What a save or load on the small stack ended in.
struct outcome {
    bool done = false;
    int code = -1;
    std::string where;
};

outcome outcome_of(const std::function<void()>& f) {
    outcome o;
    try {
        f();
        o.done = true;
    } catch (const ka::archive_exception& e) {
        o.code = e.code;
        o.where = e.where();
    }
    return o;
}

constexpr std::size_t small_stack = 256 * 1024;
constexpr std::size_t large_stack = 256 * 1024 * 1024;

constexpr int long_list = 10000;
// Far more levels than any thread's stack holds without segments (two levels a node).
constexpr int very_long_list = 100000;

// Saved on a thread with a large stack.
std::wstring saved_deep(format f, const std::unique_ptr<list_node>& head) {
    std::wstring out;
    run_on_stack(large_stack, [&] { out = saved(f, head); });
    return out;
}

// Runs `f` in a fiber: a ucontext on a stack of `size` bytes whose bounds the system cannot
// tell the library. An exception leaving `f` is carried back.
void run_in_fiber(std::size_t size, const std::function<void()>& f) {
    static thread_local const std::function<void()>* body = nullptr;
    static thread_local std::exception_ptr failure;
    static thread_local ucontext_t caller;
    static thread_local ucontext_t fiber;
    std::vector<unsigned char> stack(size);
    body = &f;
    failure = nullptr;
    ASSERT_EQ(getcontext(&fiber), 0);
    fiber.uc_stack.ss_sp = stack.data();
    fiber.uc_stack.ss_size = stack.size();
    fiber.uc_link = &caller;
    makecontext(&fiber, [] {
        try {
            (*body)();
        } catch (...) {
            failure = std::current_exception();
        }
    }, 0);
    ASSERT_EQ(swapcontext(&caller, &fiber), 0);
    if (failure) std::rethrow_exception(failure);
}

// The XML indentation stops growing at a fixed depth, so a deep document is in proportion to
// its nodes (a tab per level would make 10 000 nodes 150 MB); no_indent writes no tab.
TEST(DeepXml, DocumentSizeIsInProportionToTheNodes) {
    const auto bytes_per_node = [](int length, unsigned int flags) {
        std::wstring out;
        run_on_stack(large_stack, [&] { out = saved(format::xml, list_of(length), flags); });
        return static_cast<double>(out.size()) / length;
    };
    const double shallow = bytes_per_node(100, 0);
    const double deep = bytes_per_node(very_long_list, 0);
    EXPECT_LT(deep, shallow * 1.5) << shallow << " characters per node at 100, " << deep
                                   << " at " << very_long_list;
    std::wstring flat;
    run_on_stack(large_stack, [&] { flat = saved(format::xml, list_of(1000), ka::no_indent); });
    EXPECT_EQ(flat.find(L'\t'), std::wstring::npos);
    std::unique_ptr<list_node> back;
    load(format::xml, flat, back);
    EXPECT_TRUE(is_list_of(back.get(), 1000));
}

class DeepNesting : public ::testing::TestWithParam<format> {};

INSTANTIATE_TEST_SUITE_P(Formats, DeepNesting,
                         ::testing::Values(format::text, format::binary, format::xml),
                         [](const auto& param_info) {
                             return std::string(name_of(param_info.param));
                         });

// Saves and loads a list of `length` nodes with default settings where `place` runs them.
void round_trip(format f, int length, const std::function<void(const std::function<void()>&)>& place) {
    const auto head = list_of(length);
    std::wstring in;
    std::unique_ptr<list_node> back;
    outcome saving;
    outcome loading;
    place([&] {
        saving = outcome_of([&] { in = saved(f, head); });
        loading = outcome_of([&] { load(f, in, back); });
    });
    ASSERT_TRUE(saving.done) << saving.where;
    ASSERT_TRUE(loading.done) << loading.where;
    EXPECT_TRUE(is_list_of(back.get(), length));
}

TEST_P(DeepNesting, AVeryLongListRoundTripsWithDefaultSettingsOnTheMainThread) {
    round_trip(GetParam(), very_long_list, [](const std::function<void()>& f) { f(); });
}

TEST_P(DeepNesting, AVeryLongListRoundTripsOnAStdThread) {
    round_trip(GetParam(), very_long_list, [](const std::function<void()>& f) {
        std::thread t(f);
        t.join();
    });
}

TEST_P(DeepNesting, ALongListRoundTripsOnASmallThreadStack) {
    round_trip(GetParam(), long_list,
               [](const std::function<void()>& f) { run_on_stack(small_stack, f); });
}

// A fiber's bounds are unknown to the library: only a handful of levels run on its stack,
// the rest on segments whose bounds the archive knows.
TEST_P(DeepNesting, ALongListRoundTripsInAFiberWithATinyStack) {
    const std::size_t fiber_stack = kelvo::archive::detail::address_sanitizer ? 64 * 1024 : 20 * 1024;
    round_trip(GetParam(), long_list,
               [&](const std::function<void()>& f) { run_in_fiber(fiber_stack, f); });
}

// An archive keeps the bounds of the thread it last ran on; one whose earlier load ran on the
// main thread and whose next runs on a small stack must take that stack's bounds.
TEST(DeepNestingAcrossThreads, AnArchiveUsedOnASmallThreadAfterTheMainOneTakesItsBounds) {
    const auto head = list_of(long_list);
    std::wostringstream os;
    {
        ka::text_woarchive oa(os);
        const auto first = list_of(3);
        oa << make_nvp("first", first);
        run_on_stack(small_stack, [&] { oa << make_nvp("list", head); });
    }
    std::wistringstream is(os.str());
    ka::text_wiarchive ia(is);
    std::unique_ptr<list_node> first;
    ia >> make_nvp("first", first);
    ASSERT_TRUE(is_list_of(first.get(), 3));
    outcome loading;
    std::unique_ptr<list_node> back;
    run_on_stack(small_stack, [&] { loading = outcome_of([&] { ia >> make_nvp("list", back); }); });
    ASSERT_TRUE(loading.done) << loading.where;
    EXPECT_TRUE(is_list_of(back.get(), long_list));
}

// An exception thrown deep inside a segment is carried back across every segment with its
// trace: the names of the elements it left, outermost first.
TEST_P(DeepNesting, AFailureDeepInsideASegmentReachesTheCallerWithItsTrace) {
    const format f = GetParam();
    const std::wstring in = saved_deep(f, list_of(long_list));
    std::unique_ptr<list_node> back;
    const outcome loading = outcome_of([&] {
        std::wistringstream is(in);
        if (f == format::text) {
            ka::text_wiarchive ia(is);
            ia.set_depth_limit(2 * long_list - 1);
            ia >> make_nvp("list", back);
        } else if (f == format::binary) {
            ka::binary_wiarchive ia(is);
            ia.set_depth_limit(2 * long_list - 1);
            ia >> make_nvp("list", back);
        } else {
            ka::xml_wiarchive ia(is);
            ia.set_depth_limit(2 * long_list - 1);
            ia >> make_nvp("list", back);
        }
    });
    ASSERT_FALSE(loading.done);
    EXPECT_EQ(loading.code, ka::archive_exception::stream_error);
    EXPECT_EQ(loading.where.rfind("list.next.next.next", 0), 0u) << loading.where.substr(0, 80);
    EXPECT_NE(loading.where.find("; nesting deeper than the depth limit"), std::string::npos);
}

TEST_P(DeepNesting, AShortListStillLoadsOnASmallStack) {
    const format f = GetParam();
    const auto head = list_of(20);
    const std::wstring in = saved(f, head);
    outcome loading;
    std::unique_ptr<list_node> back;
    run_on_stack(small_stack, [&] { loading = outcome_of([&] { load(f, in, back); }); });
    EXPECT_TRUE(loading.done) << loading.where;
    EXPECT_TRUE(is_list_of(back.get(), 20));
}

// A list of 100 nodes nests 201 levels: the head's unique_ptr, then per node its pointer
// and the unique_ptr of its next member. set_depth_limit makes the bound stricter or looser
// than the one set before.
TEST_P(DeepNesting, SetDepthLimitSetsTheBound) {
    const format f = GetParam();
    const std::wstring in = saved(f, list_of(100));
    struct limit_case {
        unsigned int limit;
        bool loads;
    };
    for (const limit_case c : {limit_case{50, false}, limit_case{200, false},
                               limit_case{201, true}, limit_case{UINT_MAX, true}}) {
        SCOPED_TRACE(c.limit);
        std::unique_ptr<list_node> back;
        const outcome loading = outcome_of([&] {
            std::wistringstream is(in);
            const auto limited_load = [&](auto& ia) {
                ia.set_depth_limit(10);
                ia.set_depth_limit(c.limit);
                ia >> make_nvp("list", back);
            };
            if (f == format::text) {
                ka::text_wiarchive ia(is);
                limited_load(ia);
            } else if (f == format::binary) {
                ka::binary_wiarchive ia(is);
                limited_load(ia);
            } else {
                ka::xml_wiarchive ia(is);
                limited_load(ia);
            }
        });
        EXPECT_EQ(loading.done, c.loads) << loading.where;
        if (c.loads) {
            EXPECT_TRUE(is_list_of(back.get(), 100));
        } else {
            EXPECT_EQ(loading.code, ka::archive_exception::stream_error);
            EXPECT_NE(loading.where.find("; nesting deeper than the depth limit"),
                      std::string::npos)
                << loading.where;
        }
    }
}

TEST(DepthLimit, TheDefaultLetsAMillionLevelsThrough) {
    EXPECT_EQ(kelvo::archive::detail::default_depth_limit, 1000000u);
}

// The segments of one archive map at most 256 MiB together (each a 1 MiB stack and its guard
// page); the next one is refused, and one given back is taken again without a new mapping.
TEST(StackSegments, BeyondTheMemoryCapASegmentIsRefused) {
    using kelvo::archive::detail::stack_segment;
    using kelvo::archive::detail::stack_segment_pool;
    stack_segment_pool pool;
    std::vector<stack_segment> taken;
    outcome refused;
    refused = outcome_of([&] {
        for (;;)
            taken.push_back(pool.acquire());
    });
    EXPECT_EQ(taken.size(), 255u);
    EXPECT_EQ(refused.code, ka::archive_exception::stream_error);
    for (const stack_segment& s : taken)
        EXPECT_EQ(s.high - s.low, std::uintptr_t(1) << 20);
    pool.release();
    EXPECT_EQ(pool.acquire().low, taken.back().low);
}

}  // namespace
