// Deep structures: by default the nesting depth is bounded by the stack the calling thread
// really has, not by a small fixed count. A long list loads on the main thread; on a thread
// with a small stack the same input is refused with the library's exception, never a crash.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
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

// The list on the main thread's default 8 MiB stack. A node costs two levels (the unique_ptr
// and the object) and, in this file's unoptimised builds, about 500 bytes of stack when loaded
// or saved, 650 under the address sanitizer: 10 000 nodes need less than 7 MiB.
constexpr int long_list = 10000;

// Saved on a thread with a large stack.
std::wstring saved_deep(format f, const std::unique_ptr<list_node>& head) {
    std::wstring out;
    run_on_stack(large_stack, [&] { out = saved(f, head); });
    return out;
}

// The XML indentation stops growing at a fixed depth, so a deep document is in proportion to
// its nodes (a tab per level would make 10 000 nodes 150 MB); no_indent writes no tab.
TEST(DeepXml, DocumentSizeIsInProportionToTheNodes) {
    const auto bytes_per_node = [](int length, unsigned int flags) {
        std::wstring out;
        run_on_stack(large_stack, [&] { out = saved(format::xml, list_of(length), flags); });
        return static_cast<double>(out.size()) / length;
    };
    constexpr int very_long_list = 100000;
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

TEST_P(DeepNesting, ALongListRoundTripsWithDefaultSettingsOnTheMainThread) {
    const int length = long_list;
    const auto head = list_of(length);
    std::wstring in;
    const outcome saving = outcome_of([&] { in = saved(GetParam(), head); });
    ASSERT_TRUE(saving.done) << saving.where;
    std::unique_ptr<list_node> back;
    const outcome loading = outcome_of([&] { load(GetParam(), in, back); });
    ASSERT_TRUE(loading.done) << loading.where;
    EXPECT_TRUE(is_list_of(back.get(), length));
}

TEST_P(DeepNesting, ASmallThreadStackRefusesDeepInputWithTheLibrarysException) {
    const format f = GetParam();
    const auto head = list_of(long_list);
    const std::wstring in = saved_deep(f, head);
    outcome loading;
    outcome saving;
    run_on_stack(small_stack, [&] {
        std::unique_ptr<list_node> back;
        loading = outcome_of([&] { load(f, in, back); });
        saving = outcome_of([&] { saved(f, head); });
    });
    for (const outcome* o : {&loading, &saving}) {
        EXPECT_FALSE(o->done);
        EXPECT_EQ(o->code, ka::archive_exception::stream_error);
        EXPECT_NE(o->where.find("; nesting deeper than the thread's stack allows"),
                  std::string::npos)
            << o->where;
        EXPECT_EQ(o->where.rfind("list.next.next", 0), 0u) << o->where;
    }
}

// An archive keeps the bounds of the thread it last ran on; one whose earlier load ran on the
// main thread and whose next runs on a small stack must take that stack's bounds.
TEST(DeepNestingAcrossThreads, AnArchiveUsedOnASmallThreadAfterTheMainOneIsStillRefusedInTime) {
    const auto head = list_of(long_list);
    std::wostringstream os;
    {
        ka::text_woarchive oa(os);
        const auto first = list_of(3);
        oa << make_nvp("first", first);
        run_on_stack(large_stack, [&] { oa << make_nvp("list", head); });
    }
    std::wistringstream is(os.str());
    ka::text_wiarchive ia(is);
    std::unique_ptr<list_node> first;
    ia >> make_nvp("first", first);
    ASSERT_TRUE(is_list_of(first.get(), 3));
    outcome loading;
    run_on_stack(small_stack, [&] {
        std::unique_ptr<list_node> back;
        loading = outcome_of([&] { ia >> make_nvp("list", back); });
    });
    EXPECT_FALSE(loading.done);
    EXPECT_EQ(loading.code, ka::archive_exception::stream_error);
    EXPECT_NE(loading.where.find("; nesting deeper than the thread's stack allows"),
              std::string::npos)
        << loading.where;
}

// The size of the calling thread's stack, from its real bounds.
std::size_t stack_size_of_this_thread() {
    pthread_attr_t attr;
    std::size_t size = 0;
    void* low = nullptr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return size;
}

// The main thread's stack is refused in time too. Every level costs more than a return
// address and a frame link (16 bytes), so a list of one node per 32 bytes of the stack is
// deeper than the stack holds in any build. (Not XML: saving it, the document's indentation
// alone would take hours.)
TEST(DeepNestingOnTheMainThread, AListDeeperThanItsStackIsRefusedWithTheLibrarysException) {
    const std::size_t stack = stack_size_of_this_thread();
    if (stack == 0 || stack > 64 * 1024 * 1024)
        GTEST_SKIP() << "the main thread's stack is unknown or too large for this test";
    const auto length = static_cast<int>(stack / 32);
    const auto head = list_of(length);
    for (const format f : {format::text, format::binary}) {
        SCOPED_TRACE(name_of(f));
        std::wstring in;
        // Room for 2 KiB a node, more than any build of this file takes.
        outcome deep_saving;
        run_on_stack(std::size_t(length) * 2048,
                     [&] { deep_saving = outcome_of([&] { in = saved(f, head); }); });
        ASSERT_TRUE(deep_saving.done) << deep_saving.where;
        std::unique_ptr<list_node> back;
        const outcome loading = outcome_of([&] { load(f, in, back); });
        const outcome saving = outcome_of([&] { saved(f, head); });
        for (const outcome* o : {&loading, &saving}) {
            EXPECT_FALSE(o->done);
            EXPECT_EQ(o->code, ka::archive_exception::stream_error);
            EXPECT_NE(o->where.find("; nesting deeper than the thread's stack allows"),
                      std::string::npos)
                << o->where;
        }
    }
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

TEST_P(DeepNesting, SetDepthLimitStaysAStricterBound) {
    const format f = GetParam();
    const std::wstring in = saved(f, list_of(100));
    std::unique_ptr<list_node> back;
    const outcome loading = outcome_of([&] {
        std::wistringstream is(in);
        if (f == format::text) {
            ka::text_wiarchive ia(is);
            ia.set_depth_limit(50);
            ia >> make_nvp("list", back);
        } else if (f == format::binary) {
            ka::binary_wiarchive ia(is);
            ia.set_depth_limit(50);
            ia >> make_nvp("list", back);
        } else {
            ka::xml_wiarchive ia(is);
            ia.set_depth_limit(50);
            ia >> make_nvp("list", back);
        }
    });
    EXPECT_EQ(loading.code, ka::archive_exception::stream_error);
    EXPECT_NE(loading.where.find("; nesting deeper than the depth limit"), std::string::npos)
        << loading.where;
}

}  // namespace
