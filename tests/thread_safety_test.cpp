// What may run on several threads at once: separate archives on separate streams, and
// character sets whose copies share storage. Meant to be run under the thread sanitizer too
// (the tsan preset), where any data race between them is reported.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/quira/chset.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

struct spot {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
    bool operator==(const spot& o) const { return x == o.x && y == o.y; }
};

// The virtual destructor lets a unique_ptr<item> delete a labelled_item and makes the dynamic_cast
// in same_as possible.
struct item {
    virtual ~item() = default;
    int serial = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(serial);
    }
};

struct labelled_item : item {
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(item) & KELVO_NVP(label);
    }
};

// One thread's data; `seed` makes every thread's content its own.
struct record {
    std::wstring title;
    std::string note;  // narrow text: not in XML, whose conversion uses the C library's state
    std::vector<int> numbers;
    std::map<int, std::wstring> names;
    std::shared_ptr<spot> shared;
    // Points to the same object as `shared`; after loading, the two must share one object again,
    // not hold two equal ones.
    std::shared_ptr<spot> shared_again;
    std::unique_ptr<item> polymorphic;  // its class name is narrow text too: not in XML
    double ratio = 0;
    // Not stored in the archive. The loading side has to set it as the saving side did before it
    // reads, or the two disagree on whether the note and the polymorphic member follow.
    bool narrow_parts = true;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(title) & KELVO_NVP(numbers) & KELVO_NVP(names) & KELVO_NVP(shared);
        ar& KELVO_NVP(shared_again) & KELVO_NVP(ratio);
        if (narrow_parts) ar& KELVO_NVP(note) & KELVO_NVP(polymorphic);
    }

    static record make(int seed, bool narrow_parts) {
        record r;
        r.narrow_parts = narrow_parts;
        r.title = L"thread \u00e9 " + std::to_wstring(seed);
        r.note = "note " + std::to_string(seed);
        for (int i = 0; i < 50; ++i)
            r.numbers.push_back(seed * 1000 + i);
        // With seed 0 both keys are 0, and the map holds just one of the two entries.
        r.names = {{seed, L"own"}, {-seed, L"\u20ac"}};
        r.shared = std::make_shared<spot>(spot{seed, -seed});
        r.shared_again = r.shared;
        auto p = std::make_unique<labelled_item>();
        p->serial = seed;
        p->label = L"item " + std::to_wstring(seed);
        r.polymorphic = std::move(p);
        // A seventh has no finite binary or decimal form, so same_as, which compares with ==,
        // needs text formats that keep enough digits.
        r.ratio = seed / 7.0;
        return r;
    }

    // Called on the loaded record, because the check that both pointers share one object looks at
    // this side only. Null pointers or an object of another class give false; each pointer is
    // tested before it is dereferenced.
    bool same_as(const record& o) const {
        bool ok = title == o.title && numbers == o.numbers && names == o.names && shared &&
                  o.shared && *shared == *o.shared && shared == shared_again && ratio == o.ratio;
        if (!narrow_parts) return ok;
        const auto* a = dynamic_cast<const labelled_item*>(polymorphic.get());
        const auto* b = dynamic_cast<const labelled_item*>(o.polymorphic.get());
        return ok && note == o.note && a && b && a->serial == b->serial && a->label == b->label;
    }
};

template <class OArchive, class IArchive>
bool round_trip(int seed, bool narrow_parts) {
    const record saved = record::make(seed, narrow_parts);
    std::wstringstream stream;
    {
        // The writer is destroyed before a reader opens the stream, so its output is complete.
        // Stream, archives and records are local to the call, so each thread works on its own.
        OArchive oa(stream);
        oa << ks::make_nvp("record", saved);
    }
    record loaded;
    loaded.narrow_parts = narrow_parts;
    {
        IArchive ia(stream);
        ia >> ks::make_nvp("record", loaded);
    }
    return loaded.same_as(saved);
}

}  // namespace

// The class is saved and loaded through a pointer to item, so the archive needs a registered name
// to create the right class on loading.
KELVO_CLASS_EXPORT(labelled_item, "thread_safety_test::labelled_item")

namespace {

TEST(ThreadSafety, SeparateArchivesOnSeparateStreamsRunAtOnce) {
    constexpr int threads_per_kind = 2;
    constexpr int rounds = 100;
    std::atomic<int> failures{0};
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_per_kind; ++t) {
        for (int kind = 0; kind < 3; ++kind) {
            // The loop changes t and kind while threads run, so they are copied; the counters are
            // shared by reference and outlive the threads because of the joins below.
            threads.emplace_back([&failures, &errors, t, kind] {
                for (int r = 0; r < rounds; ++r) {
                    // Each thread gets its own range of seeds: t = 1 with kind 2 has 5000 to 5099.
                    // Data mixed up between threads therefore shows as a wrong value.
                    const int seed = (t * 3 + kind) * 1000 + r;
                    try {
                        bool ok = false;
                        if (kind == 0)
                            ok = round_trip<ka::binary_woarchive, ka::binary_wiarchive>(seed, true);
                        if (kind == 1)
                            ok = round_trip<ka::text_woarchive, ka::text_wiarchive>(seed, true);
                        if (kind == 2)
                            ok = round_trip<ka::xml_woarchive, ka::xml_wiarchive>(seed, false);
                        if (!ok) ++failures;
                    } catch (...) {
                        // An exception that left the thread function would end the whole program.
                        ++errors;
                    }
                }
            });
        }
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(errors.load(), 0);
}

TEST(ThreadSafety, ChsetCopiesSharingStorageAcrossThreads) {
    using kelvo::quira::chset;
    const chset<wchar_t> letters(L"a-z0-9");
    chset<wchar_t> shared_base;
    shared_base = letters;  // shares the storage of `letters`
    constexpr int thread_count = 4;
    constexpr int rounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            // 'A' to 'D', one for each thread and none of them in the base set of lower-case
            // letters and digits.
            const wchar_t own = static_cast<wchar_t>(L'A' + t);
            for (int r = 0; r < rounds; ++r) {
                // The sets are made and destroyed in every round, so the four threads keep adding
                // and dropping owners of one storage at the same time.
                chset<wchar_t> mine;
                mine = shared_base;  // one more owner of the shared storage
                chset<wchar_t> changed;
                changed = mine;
                changed.set(own);  // copy on write: the others never see it
                chset<wchar_t> deep(mine);
                // Only `changed` may have the thread's letter, and it must have kept the old '7';
                // `mine` and `deep` must still match the base set.
                if (!mine.test(L'q') || mine.test(own) || !changed.test(own) ||
                    !changed.test(L'7') || !deep.test(L'z') || deep.test(own))
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // After the joins, a letter found here would mean that some set() wrote to the shared storage.
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_FALSE(letters.test(static_cast<wchar_t>(L'A' + t)));
        EXPECT_FALSE(shared_base.test(static_cast<wchar_t>(L'A' + t)));
    }
}

}  // namespace
