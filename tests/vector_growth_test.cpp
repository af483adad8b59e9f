// How a vector's storage grows while it loads: sized once from what the input can still hold
// when the stream buffer can say, never beyond what the input could fill when the count lies.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/deque.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/vector.hpp>

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

// An element much larger in memory than in the archive, so that the first bounded
// reservation holds few of them.
struct wide_element {
    int value = 0;
    char padding[252] = {};

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("value", value);
    }
};

// Counts the allocations of the vector being loaded and the largest one.
struct allocation_log {
    std::size_t count = 0;
    std::size_t largest = 0;  // elements
};
allocation_log* current_log = nullptr;

template <class T>
struct logging_allocator {
    using value_type = T;
    logging_allocator() = default;
    template <class U>
    logging_allocator(const logging_allocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (current_log != nullptr) {
            ++current_log->count;
            current_log->largest = std::max(current_log->largest, n);
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const logging_allocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const logging_allocator<U>&) const noexcept {
        return false;
    }
};

using logged_vector = std::vector<wide_element, logging_allocator<wide_element>>;

logged_vector numbered(std::size_t n) {
    logged_vector v(n);
    for (std::size_t i = 0; i != n; ++i)
        v[i].value = static_cast<int>(i * 7 + 1);
    return v;
}

template <class OArchive>
void save_to(std::wostream& os, const logged_vector& v) {
    OArchive oa(os);
    logged_vector copy = v;
    oa << ks::make_nvp("v", copy);
}

template <class OArchive>
std::wstring saved(const logged_vector& v) {
    std::wostringstream os;
    save_to<OArchive>(os, v);
    return os.str();
}

template <class IArchive>
void load_from(std::wistream& is, logged_vector& v) {
    IArchive ia(is);
    ia >> ks::make_nvp("v", v);
}

// Logs the allocations of logged vectors while it lives.
struct log_scope {
    allocation_log log;
    log_scope() { current_log = &log; }
    log_scope(const log_scope&) = delete;
    log_scope& operator=(const log_scope&) = delete;
    ~log_scope() { current_log = nullptr; }
};

struct archive_kind {
    const char* name;
    std::function<void(std::wostream&, const logged_vector&)> save;
    std::function<void(std::wistream&, logged_vector&)> load;
    std::ios_base::openmode file_mode;
    std::wstring saved_text(const logged_vector& v) const {
        std::wostringstream os;
        save(os, v);
        return os.str();
    }
};

std::vector<archive_kind> archive_kinds() {
    return {
        {"binary", save_to<ka::binary_woarchive>, load_from<ka::binary_wiarchive>,
         std::ios::binary},
        {"text", save_to<ka::text_woarchive>, load_from<ka::text_wiarchive>, std::ios::openmode{}},
        {"xml", save_to<ka::xml_woarchive>, load_from<ka::xml_wiarchive>, std::ios::openmode{}},
    };
}

constexpr std::size_t element_count = 5000;  // about twenty times the first reservation

TEST(VectorGrowth, AnHonestCountFromAStringIsReservedOnceAfterTheFirstElements) {
    for (const archive_kind& kind : archive_kinds()) {
        SCOPED_TRACE(kind.name);
        const logged_vector original = numbered(element_count);
        std::wistringstream is(kind.saved_text(original));
        logged_vector loaded;
        const log_scope scope;
        kind.load(is, loaded);
        const allocation_log& log = scope.log;
        ASSERT_EQ(loaded.size(), element_count);
        for (std::size_t i = 0; i != element_count; ++i)
            ASSERT_EQ(loaded[i].value, original[i].value);
        // The first reservation and the one sized from the rest of the input; growing by
        // doubling would take six.
        EXPECT_LE(log.count, 2u);
        EXPECT_EQ(log.largest, element_count);
    }
}

TEST(VectorGrowth, AnHonestCountFromAFileIsReservedOnceAfterTheFirstElements) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("kelvo_vector_growth_test_" + std::to_string(::getpid()) + ".archive");
    for (const archive_kind& kind : archive_kinds()) {
        SCOPED_TRACE(kind.name);
        const logged_vector original = numbered(element_count);
        {
            std::wofstream os(path, std::ios::trunc | kind.file_mode);
            kind.save(os, original);
        }
        std::wifstream is(path, kind.file_mode);
        logged_vector loaded;
        const log_scope scope;
        kind.load(is, loaded);
        const allocation_log& log = scope.log;
        ASSERT_EQ(loaded.size(), element_count);
        for (std::size_t i = 0; i != element_count; ++i)
            ASSERT_EQ(loaded[i].value, original[i].value);
        EXPECT_LE(log.count, 2u);
    }
    std::filesystem::remove(path);
}

// A stream buffer that cannot say where it stands: the vector grows with what arrives.
class unseekable_buffer : public std::wstreambuf {
public:
    explicit unseekable_buffer(std::wstring text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

private:
    std::wstring text_;
};

TEST(VectorGrowth, AnUnseekableBufferStillLoadsEveryElement) {
    for (const archive_kind& kind : archive_kinds()) {
        SCOPED_TRACE(kind.name);
        const logged_vector original = numbered(element_count);
        unseekable_buffer buffer(kind.saved_text(original));
        std::wistream is(&buffer);
        logged_vector loaded;
        kind.load(is, loaded);
        ASSERT_EQ(loaded.size(), element_count);
        EXPECT_EQ(loaded.back().value, original.back().value);
    }
}

// The count of a saved vector replaced: the input still holds `held` elements.
std::wstring with_xml_count(const std::wstring& archive, std::size_t held, const wchar_t* count) {
    const std::wstring honest = L"<count>" + std::to_wstring(held) + L"</count>";
    const std::size_t at = archive.find(honest);
    EXPECT_NE(at, std::wstring::npos);
    return archive.substr(0, at) + L"<count>" + count + L"</count>" +
           archive.substr(at + honest.size());
}

std::wstring with_binary_count(const std::wstring& archive, std::size_t held,
                               unsigned long long count) {
    std::wstring honest(2, L'\0');
    std::wstring lying(2, L'\0');
    const unsigned long long h = held;
    std::memcpy(&honest[0], &h, sizeof h);
    std::memcpy(&lying[0], &count, sizeof count);
    const std::size_t at = archive.find(honest);
    EXPECT_NE(at, std::wstring::npos);
    std::wstring out = archive;
    out.replace(at, 2, lying);
    return out;
}

TEST(VectorGrowth, ALyingCountReservesNoMoreThanTheInputCouldFill) {
    constexpr std::size_t held = 300;  // a little more than the first reservation
    const logged_vector original = numbered(held);
    struct lying_case {
        const char* name;
        std::wstring archive;
        std::function<void(std::wistream&, logged_vector&)> load;
    };
    const lying_case cases[] = {
        {"binary", with_binary_count(saved<ka::binary_woarchive>(original), held, 1ull << 40),
         load_from<ka::binary_wiarchive>},
        {"xml", with_xml_count(saved<ka::xml_woarchive>(original), held, L"1000000000"),
         load_from<ka::xml_wiarchive>},
    };
    for (const lying_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wistringstream is(c.archive);
        logged_vector loaded;
        const log_scope scope;
        EXPECT_THROW(c.load(is, loaded), ka::archive_exception);
        EXPECT_LE(scope.log.largest, 2 * held);
    }
}

// Elements that a growing vector would copy rather than move, each owning a tracked object on
// the heap. A copy would leave those objects behind in storage that dies, so such a vector is
// given room for all its elements at once, as far as the rest of the input can hold them.
struct part {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("id", id);
    }
};

// Copy only: the user-declared destructor suppresses the move constructor.
struct part_holder {
    std::vector<part> parts;
    ~part_holder() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("parts", parts);
    }
};
static_assert(!std::is_nothrow_move_constructible_v<part_holder>);

// Movable, but its move may throw (a deque's move allocates).
struct part_queue {
    std::deque<part> parts;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("parts", parts);
    }
};
static_assert(!std::is_nothrow_move_constructible_v<part_queue>);

template <class Holder>
std::vector<Holder> holders(std::size_t n) {
    std::vector<Holder> v(n);
    for (std::size_t i = 0; i != n; ++i)
        v[i].parts.push_back(part{static_cast<int>(i)});
    return v;
}

// The holders, then pointers to the parts of the first and the last.
template <class Holder>
struct holders_and_pointers {
    std::vector<Holder> v;
    part* first = nullptr;
    part* last = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("v", v) & ks::make_nvp("first", first) & ks::make_nvp("last", last);
    }
};

template <class OArchive, class IArchive, class Holder>
void expect_holders_load_exactly(std::size_t n) {
    holders_and_pointers<Holder> saved{holders<Holder>(n)};
    saved.first = &saved.v.front().parts.front();
    saved.last = &saved.v.back().parts.front();
    const auto check = [n](const holders_and_pointers<Holder>& back) {
        ASSERT_EQ(back.v.size(), n);
        for (std::size_t i = 0; i != n; ++i)
            ASSERT_EQ(back.v[i].parts.front().id, static_cast<int>(i));
        EXPECT_EQ(back.first, &back.v.front().parts.front());
        EXPECT_EQ(back.last, &back.v.back().parts.front());
    };
    {
        SCOPED_TRACE("string stream");
        std::wstringstream ss;
        {
            OArchive oa(ss);
            oa << ks::make_nvp("h", saved);
        }
        holders_and_pointers<Holder> back;
        IArchive ia(ss);
        ia >> ks::make_nvp("h", back);
        check(back);
    }
    {
        SCOPED_TRACE("file");
        // One file per process and type, for tests that run at the same time.
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("kelvo_vector_growth_" + std::to_string(::getpid()) + "_" +
             typeid(Holder).name() + typeid(IArchive).name());
        {
            std::wofstream os(path, std::ios::trunc | std::ios::binary);
            OArchive oa(os);
            oa << ks::make_nvp("h", saved);
        }
        holders_and_pointers<Holder> back;
        {
            std::wifstream is(path, std::ios::binary);
            IArchive ia(is);
            ia >> ks::make_nvp("h", back);
        }
        check(back);
        std::filesystem::remove(path);
    }
}

constexpr std::size_t many_holders = 100000;

TEST(VectorGrowth, CopyOnlyElementsOwningTrackedObjectsLoadExactlyAtAnySize) {
    expect_holders_load_exactly<ka::binary_woarchive, ka::binary_wiarchive, part_holder>(
        many_holders);
    expect_holders_load_exactly<ka::text_woarchive, ka::text_wiarchive, part_holder>(
        many_holders);
    expect_holders_load_exactly<ka::xml_woarchive, ka::xml_wiarchive, part_holder>(many_holders);
}

TEST(VectorGrowth, ElementsWhoseMoveMayThrowLoadExactlyAtAnySize) {
    expect_holders_load_exactly<ka::binary_woarchive, ka::binary_wiarchive, part_queue>(
        many_holders);
    expect_holders_load_exactly<ka::text_woarchive, ka::text_wiarchive, part_queue>(many_holders);
    expect_holders_load_exactly<ka::xml_woarchive, ka::xml_wiarchive, part_queue>(many_holders);
}

// Room for a lying count of such elements is bounded by what the input could hold: one
// position of the input at least per element.
struct logged_holder {
    int value = 0;
    char padding[60] = {};
    ~logged_holder() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("value", value);
    }
};
using logged_holders = std::vector<logged_holder, logging_allocator<logged_holder>>;

TEST(VectorGrowth, ALyingCountOfCopyOnlyElementsReservesNoMoreThanTheInputHolds) {
    constexpr std::size_t held = 3000;
    logged_holders original(held);
    std::wostringstream os;
    {
        ka::binary_woarchive oa(os);
        oa << ks::make_nvp("v", original);
    }
    const std::wstring archive = with_binary_count(os.str(), held, 1ull << 40);
    std::wistringstream is(archive);
    logged_holders loaded;
    const log_scope scope;
    ka::binary_wiarchive ia(is);
    EXPECT_THROW(ia >> ks::make_nvp("v", loaded), ka::archive_exception);
    EXPECT_LE(scope.log.largest, 2 * archive.size());
}

}  // namespace
