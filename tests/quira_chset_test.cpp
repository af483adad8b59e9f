/*
 * Checks two layers of a character set: a run of sorted, separate intervals, and the set built on
 * it, which adds patterns, union, complement, a bitmap for low values and shared storage. Results
 * are flattened to lists of low/high pairs and compared with a written-out table or with a model
 * that computes the intervals independently. The run tests come first, since the set tests read
 * their answers through the intervals the set exposes. Random tests use fixed seeds and check
 * after every change, so a mismatch is reported at the step that caused it.
 */
#include <kelvo/quira/chset.hpp>
#include <kelvo/quira/chset_p.hpp>
#include <kelvo/quira/range_run.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kelvo::quira::anychar_p;
using kelvo::quira::chset;
using kelvo::quira::chset_p;
using range_t = kelvo::quira::utility::impl::range<wchar_t>;
using run_t = kelvo::quira::utility::impl::range_run<wchar_t>;
using intervals = std::vector<std::pair<wchar_t, wchar_t>>;

// Keeps the run's own order, so comparing the result also checks that the intervals are sorted and
// merged, not just that the same values are covered.
intervals to_intervals(const run_t& run) {
    intervals out;
    for (const range_t& r : run)
        out.emplace_back(r.low, r.high);
    return out;
}

// Sorted, disjoint, not touching, no empty interval; computed in 64 bits so the check
// itself cannot overflow at the ends of the value range.
::testing::AssertionResult keeps_invariant(const run_t& run) {
    const auto& v = run.ranges();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i].low > v[i].high) {
            return ::testing::AssertionFailure() << "interval " << i << " is empty";
        }
        // Touching counts as broken too: {1,5} and {6,9} fail because 5 + 1 >= 6, while {1,5} and
        // {7,9} pass because 6 is below 7.
        if (i > 0 && std::int64_t{v[i - 1].high} + 1 >= std::int64_t{v[i].low}) {
            return ::testing::AssertionFailure()
                   << "intervals " << i - 1 << " and " << i << " overlap or touch";
        }
    }
    return ::testing::AssertionSuccess();
}

// Applies the pairs one by one in the order given, starting from an empty run, so the same pairs
// in another order exercise other insertion paths. A pair with low above high is passed on as it
// stands, which the empty-interval row of the table relies on.
run_t run_of(const intervals& ops) {
    run_t run;
    for (const auto& [low, high] : ops)
        run.set(range_t(low, high));
    return run;
}

// --- range_run: the cases that matter, as rows of "set these, clear these, expect that" ---

struct run_case {
    // Source line of the row itself, reported when the row fails; without it every failure would
    // point at the shared loop.
    int line;
    intervals set;
    // Applied after the whole of set, so a row cannot express a set that follows a clear.
    intervals clear;
    intervals expected;
};

// The rows that mix wmin with 0 or -1 count on a signed wchar_t, where wmin is negative and -1
// lies just below 0.
constexpr wchar_t wmin = WCHAR_MIN;
constexpr wchar_t wmax = WCHAR_MAX;

// Most shapes appear with the new interval arriving from either side, because merging with the
// left neighbour and with the right one are separate cases. Two rows to trace: setting {3,19}
// touches 2 on the left and 20 on the right, so four intervals become {1,30}; clearing {2,25}
// trims {1,2} to {1,1}, drops {5,6} and {9,10} whole, and trims {20,30} to {26,30}.
TEST(RangeRun, SetAndClearCases) {
    const run_case cases[] = {
        {__LINE__, {}, {}, {}},
        {__LINE__, {{1, 5}, {6, 9}}, {}, {{1, 9}}},
        {__LINE__, {{6, 9}, {1, 5}}, {}, {{1, 9}}},
        {__LINE__, {{1, 5}, {7, 9}}, {}, {{1, 5}, {7, 9}}},
        {__LINE__, {{7, 9}, {1, 5}}, {}, {{1, 5}, {7, 9}}},
        {__LINE__, {{1, 2}, {5, 6}, {9, 10}, {20, 30}}, {}, {{1, 2}, {5, 6}, {9, 10}, {20, 30}}},
        // bridging several intervals merges them all, and the one touching the end too
        {__LINE__, {{1, 2}, {5, 6}, {9, 10}, {20, 30}, {3, 19}}, {}, {{1, 30}}},
        {__LINE__, {{1, 2}, {5, 6}, {9, 10}, {20, 30}, {0, 8}}, {}, {{0, 10}, {20, 30}}},
        {__LINE__, {{10, 20}, {12, 15}}, {}, {{10, 20}}},
        {__LINE__, {{10, 20}, {10, 10}}, {}, {{10, 20}}},
        {__LINE__, {{10, 20}, {20, 20}}, {}, {{10, 20}}},
        {__LINE__, {{10, 20}, {5, 25}}, {}, {{5, 25}}},
        {__LINE__, {{10, 20}, {15, 25}}, {}, {{10, 25}}},
        {__LINE__, {{10, 20}, {5, 15}}, {}, {{5, 20}}},
        {__LINE__, {{10, 20}, {21, 21}}, {}, {{10, 21}}},
        {__LINE__, {{10, 20}, {9, 9}}, {}, {{9, 20}}},
        {__LINE__, {{10, 20}, {30, 40}, {21, 29}}, {}, {{10, 40}}},
        // an empty interval (low above high) adds and removes nothing
        {__LINE__, {{10, 20}, {40, 30}}, {{18, 12}}, {{10, 20}}},
        // clearing
        {__LINE__, {{1, 9}}, {{4, 6}}, {{1, 3}, {7, 9}}},
        {__LINE__, {{1, 9}}, {{1, 3}}, {{4, 9}}},
        {__LINE__, {{1, 9}}, {{7, 9}}, {{1, 6}}},
        {__LINE__, {{1, 9}}, {{0, 3}}, {{4, 9}}},
        {__LINE__, {{1, 9}}, {{7, 12}}, {{1, 6}}},
        {__LINE__, {{1, 9}}, {{1, 9}}, {}},
        {__LINE__, {{1, 9}}, {{0, 10}}, {}},
        {__LINE__, {{1, 9}}, {{10, 20}}, {{1, 9}}},
        {__LINE__, {{1, 2}, {5, 6}, {9, 10}, {20, 30}}, {{0, 15}}, {{20, 30}}},
        {__LINE__, {{1, 2}, {5, 6}, {9, 10}, {20, 30}}, {{2, 25}}, {{1, 1}, {26, 30}}},
        {__LINE__,
         {{1, 2}, {5, 6}, {9, 10}, {20, 30}},
         {{3, 4}},
         {{1, 2}, {5, 6}, {9, 10}, {20, 30}}},
        {__LINE__, {{1, 2}, {5, 6}}, {{5, 5}}, {{1, 2}, {6, 6}}},
        {__LINE__, {}, {{1, 5}}, {}},
        // the ends of the value range
        {__LINE__, {{wmin, wmin}, {wmin + 1, 0}}, {}, {{wmin, 0}}},
        {__LINE__, {{0, wmax - 1}, {wmax, wmax}}, {}, {{0, wmax}}},
        {__LINE__, {{wmax, wmax}, {wmin, wmin}}, {}, {{wmin, wmin}, {wmax, wmax}}},
        {__LINE__, {{wmin, wmax}}, {{wmin, wmin}}, {{wmin + 1, wmax}}},
        {__LINE__, {{wmin, wmax}}, {{wmax, wmax}}, {{wmin, wmax - 1}}},
        {__LINE__, {{wmin, wmax}}, {{wmin, wmax}}, {}},
        {__LINE__, {{wmin, wmax}}, {{0, 0}}, {{wmin, -1}, {1, wmax}}},
        {__LINE__,
         {{wmin, wmin + 3}},
         {{wmin + 1, wmin + 2}},
         {{wmin, wmin}, {wmin + 3, wmin + 3}}},
        {__LINE__,
         {{wmax - 3, wmax}},
         {{wmax - 2, wmax - 1}},
         {{wmax - 3, wmax - 3}, {wmax, wmax}}},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.line);
        run_t run = run_of(c.set);
        for (const auto& [low, high] : c.clear)
            run.clear(range_t(low, high));
        EXPECT_EQ(to_intervals(run), c.expected);
        EXPECT_TRUE(keeps_invariant(run));
    }
}

TEST(RangeRun, ContainsTestsBothNeighbours) {
    // One-value intervals sit at both ends of the value range, where there is no value further out
    // to step to. The probes take each interval's ends and the values just outside them, so a
    // lookup that is off by one at either side shows up.
    const run_t run = run_of({{wmin, wmin}, {-5, -3}, {10, 20}, {wmax, wmax}});
    const std::pair<wchar_t, bool> probes[] = {
        {wmin, true}, {wmin + 1, false}, {-6, false}, {-5, true},        {-4, true},
        {-3, true},   {-2, false},       {9, false},  {10, true},        {15, true},
        {20, true},   {21, false},       {0, false},  {wmax - 1, false}, {wmax, true},
    };
    for (const auto& [v, in] : probes)
        EXPECT_EQ(run.contains(v), in) << v;
    EXPECT_FALSE(run_t().contains(0));
}

// --- range_run against a reference model over many random operations ---

// The model keeps membership for a fixed pool of values and for the open gaps between
// neighbouring pool values. Every operation has its ends in the pool, so each gap is either
// wholly in or wholly out of the set, and the model can say exactly which intervals the run
// must hold, also across the whole 32-bit range.
class pool_model {
public:
    // The pool must be ascending, free of duplicates and not empty: n values have n - 1 gaps, and
    // for an empty pool that size would wrap around.
    explicit pool_model(std::vector<std::int64_t> pool_)
        : pool(std::move(pool_)), points(pool.size()), gaps(pool.size() - 1) {}

    // Takes pool indices, both inclusive, with i not above j. Indices 2 to 4 change three points
    // but only the two gaps between them; with i equal to j no gap changes.
    void apply(std::size_t i, std::size_t j, bool value) {
        for (std::size_t k = i; k <= j; ++k)
            points[k] = value;
        for (std::size_t k = i; k < j; ++k)
            gaps[k] = value;
    }

    intervals expected() const {
        std::vector<std::pair<std::int64_t, std::int64_t>> segments;
        auto add = [&](std::int64_t low, std::int64_t high) {
            // Glues a piece to the previous one when no value lies between them. With 3 and 5 in
            // the pool and everything set, the pieces 3..3, 4..4 and 5..5 grow into the single
            // interval 3..5. The sum is taken in 64 bits, so it holds at the top of the range too.
            if (!segments.empty() && segments.back().second + 1 == low) {
                segments.back().second = high;
            } else {
                segments.emplace_back(low, high);
            }
        };
        for (std::size_t k = 0; k < pool.size(); ++k) {
            if (points[k]) add(pool[k], pool[k]);
            // Neighbours such as 9 and 10 have nothing between them, yet their gap flag is still
            // switched by apply; without the distance test the piece would run from 10 down to 9.
            if (k + 1 < pool.size() && gaps[k] && pool[k + 1] - pool[k] > 1) {
                add(pool[k] + 1, pool[k + 1] - 1);
            }
        }
        intervals out;
        for (const auto& [low, high] : segments) {
            out.emplace_back(static_cast<wchar_t>(low), static_cast<wchar_t>(high));
        }
        return out;
    }

    // A value below the first or above the last pool entry is reported as outside. The random test
    // never asks for one, since its pool reaches both ends of the range.
    bool contains(std::int64_t v) const {
        for (std::size_t k = 0; k < pool.size(); ++k) {
            if (v == pool[k]) return points[k];
            if (k + 1 < pool.size() && v > pool[k] && v < pool[k + 1]) return gaps[k];
        }
        return false;
    }

    // Must stay declared ahead of the two flag vectors: members are initialised in declaration
    // order, and both vectors take their size from this one.
    const std::vector<std::int64_t> pool;

private:
    std::vector<bool> points;
    // gaps[k] stands for all values strictly between pool[k] and pool[k + 1].
    std::vector<bool> gaps;
};

TEST(RangeRun, MatchesReferenceModelOverRandomOperations) {
    const std::int64_t lo = WCHAR_MIN;
    const std::int64_t hi = WCHAR_MAX;
    // Ascending, as the model needs. It mixes adjacent values (9, 10, 11), values with one number
    // between them (1001, 1003) and wide gaps (60 to 1000), so random intervals come to touch,
    // nearly touch and lie far apart.
    const std::vector<std::int64_t> pool = {
        lo, lo + 1, lo + 2, lo + 5, -1000, -3, -2,   -1,   0,    1,      2,      3,      5, 6,
        7,  9,      10,     11,     38,    60, 1000, 1001, 1003, hi - 5, hi - 2, hi - 1, hi};
    std::mt19937 rng(20240611u);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    for (int round = 0; round < 200; ++round) {
        pool_model model(pool);
        run_t run;
        for (int step = 0; step < 100; ++step) {
            std::size_t i = pick(rng);
            std::size_t j = pick(rng);
            // Both the model and the run need the lower end first; swapped indices would give the
            // run an empty interval and the model nothing to change.
            if (i > j) std::swap(i, j);
            const bool set = (rng() % 3) != 0;  // more sets than clears, so runs grow
            const range_t r(static_cast<wchar_t>(pool[i]), static_cast<wchar_t>(pool[j]));
            if (set) {
                run.set(r);
            } else {
                run.clear(r);
            }
            model.apply(i, j, set);
            ASSERT_TRUE(keeps_invariant(run)) << "round " << round << " step " << step;
            ASSERT_EQ(to_intervals(run), model.expected())
                << "round " << round << " step " << step << (set ? " set " : " clear ") << pool[i]
                << ".." << pool[j];
        }
        for (const std::int64_t v : pool) {
            for (const std::int64_t probe : {v - 1, v, v + 1}) {
                // The neighbours of lo and hi do not fit in wchar_t, and the cast would turn them
                // into some other value.
                if (probe < lo || probe > hi) continue;
                ASSERT_EQ(run.contains(static_cast<wchar_t>(probe)), model.contains(probe))
                    << probe;
            }
        }
    }
}

// --- chset: patterns, union, complement, sharing ---

struct pattern_case {
    int line;
    const wchar_t* pattern;
    intervals expected;
};

// Expected intervals follow character codes, not the order in the pattern: the hyphen sorts before
// digits and letters, so it comes first even when written last. Tab and newline have adjacent
// codes and therefore merge, while carriage return stays apart. A hyphen at either end of a
// pattern stands for itself, and a backslash is an ordinary character.
TEST(Chset, PatternsGiveTheirIntervals) {
    const pattern_case cases[] = {
        {__LINE__, L"", {}},
        {__LINE__, L"A-Za-z", {{L'A', L'Z'}, {L'a', L'z'}}},
        {__LINE__, L"&<", {{L'&', L'&'}, {L'<', L'<'}}},
        {__LINE__, L"a-k-z", {{L'a', L'z'}}},
        {__LINE__, L"-a", {{L'-', L'-'}, {L'a', L'a'}}},
        {__LINE__, L"a-", {{L'-', L'-'}, {L'a', L'a'}}},
        {__LINE__, L"-", {{L'-', L'-'}}},
        {__LINE__, L"a-c-", {{L'-', L'-'}, {L'a', L'c'}}},
        {__LINE__, L"0-9-", {{L'-', L'-'}, {L'0', L'9'}}},
        {__LINE__, L"\\n", {{L'\\', L'\\'}, {L'n', L'n'}}},
        {__LINE__, L"abcabc", {{L'a', L'c'}}},
        {__LINE__, L" \t\r\n", {{L'\t', L'\n'}, {L'\r', L'\r'}, {L' ', L' '}}},
        // an interval written high to low is taken from low to high
        {__LINE__, L"z-a", {{L'a', L'z'}}},
        {__LINE__,
         L"\x4E00-\x9FA5\x3007\x3021-\x3029",
         {{0x3007, 0x3007}, {0x3021, 0x3029}, {0x4E00, 0x9FA5}}},
    };
    for (const pattern_case& c : cases) {
        SCOPED_TRACE(c.line);
        const chset<wchar_t> set = chset_p(c.pattern);
        EXPECT_EQ(to_intervals(set.ranges()), c.expected);
        EXPECT_TRUE(keeps_invariant(set.ranges()));
    }
}

TEST(Chset, EmptySetContainsNothing) {
    const chset<wchar_t> empty;
    const chset<wchar_t> from_pattern(L"");
    for (const wchar_t v : {wmin, L'\0', L'a', wmax}) {
        EXPECT_FALSE(empty.contains(v));
        EXPECT_FALSE(from_pattern.contains(v));
    }
}

TEST(Chset, UnionWithSetsAndCharacters) {
    const chset<wchar_t> lower(L"a-z");
    const chset<wchar_t> digits(L"0-9");
    // Mixes sets, a wide character and a narrow one in one chain, so the union has to accept each
    // of them on its right.
    const chset<wchar_t> u = lower | digits | L'_' | '-';
    EXPECT_EQ(to_intervals(u.ranges()),
              (intervals{{L'-', L'-'}, {L'0', L'9'}, {L'_', L'_'}, {L'a', L'z'}}));
    // the operands are not changed
    EXPECT_EQ(to_intervals(lower.ranges()), (intervals{{L'a', L'z'}}));
    EXPECT_EQ(to_intervals(digits.ranges()), (intervals{{L'0', L'9'}}));
    // touching sets merge
    EXPECT_EQ(to_intervals((chset<wchar_t>(L"a-f") | chset<wchar_t>(L"g-z")).ranges()),
              (intervals{{L'a', L'z'}}));
}

TEST(Chset, ComplementAndDifference) {
    EXPECT_EQ(to_intervals((anychar_p - chset<wchar_t>()).ranges()), (intervals{{wmin, wmax}}));
    const chset<wchar_t> amp_lt(L"&<");
    const chset<wchar_t> not_amp_lt = anychar_p - amp_lt;
    // Two single characters split the full range into three pieces: below the ampersand, between
    // the two, and above the less-than sign.
    EXPECT_EQ(to_intervals(not_amp_lt.ranges()),
              (intervals{{wmin, L'&' - 1}, {L'&' + 1, L'<' - 1}, {L'<' + 1, wmax}}));
    EXPECT_FALSE(not_amp_lt.contains(L'&'));
    EXPECT_TRUE(not_amp_lt.contains(L'\0'));
    EXPECT_TRUE(not_amp_lt.contains(wmin));
    EXPECT_EQ(to_intervals(amp_lt.ranges()), (intervals{{L'&', L'&'}, {L'<', L'<'}}));

    chset<wchar_t> ends;
    ends.set(wmin);
    ends.set(wmax);
    // A set that holds both extremes must leave no piece before the first interval or after the
    // last, so only one middle interval remains.
    EXPECT_EQ(to_intervals((anychar_p - ends).ranges()), (intervals{{wmin + 1, wmax - 1}}));
    EXPECT_EQ(to_intervals((anychar_p - chset<wchar_t>(wmax)).ranges()),
              (intervals{{wmin, wmax - 1}}));
    EXPECT_EQ(to_intervals((anychar_p - chset<wchar_t>(wmin)).ranges()),
              (intervals{{wmin + 1, wmax}}));
    // The inner complement is the full range, so the outer one has nothing left to hold.
    EXPECT_TRUE((anychar_p - (anychar_p - chset<wchar_t>())).ranges().empty());
    EXPECT_EQ(to_intervals((~amp_lt).ranges()), to_intervals(not_amp_lt.ranges()));
    EXPECT_EQ(to_intervals((anychar_p - L'>').ranges()),
              (intervals{{wmin, L'>' - 1}, {L'>' + 1, wmax}}));

    // Five vowels leave five pieces rather than six, because a is the first letter of the range
    // and nothing precedes it.
    EXPECT_EQ(to_intervals((chset<wchar_t>(L"a-z") - chset<wchar_t>(L"aeiou")).ranges()),
              (intervals{{L'b', L'd'}, {L'f', L'h'}, {L'j', L'n'}, {L'p', L't'}, {L'v', L'z'}}));
    EXPECT_EQ(to_intervals((chset<wchar_t>(L"a-c") - L'b').ranges()),
              (intervals{{L'a', L'a'}, {L'c', L'c'}}));
}

// Values 0-127 are answered from a bitmap kept beside the intervals; whatever the changes
// (sets, clears, complements), the answer is the intervals' own, also for negative values.
template <typename CharT>
void expect_test_agrees_with_ranges(const chset<CharT>& set, int round) {
    for (long long v = -200; v <= 400; ++v) {
        // Skips values the character type cannot hold; converted, they would wrap and test another
        // value under the wrong label.
        if (v < static_cast<long long>(std::numeric_limits<CharT>::min()) ||
            v > static_cast<long long>(std::numeric_limits<CharT>::max()))
            continue;
        const auto c = static_cast<CharT>(v);
        ASSERT_EQ(set.test(c), set.ranges().contains(c)) << "round " << round << " value " << v;
    }
}

template <typename CharT>
void check_bitmap_over_random_changes() {
    std::mt19937 rng(7u);
    // Clips the drawn values to the type: -150 to 300 for a 32-bit signed wchar_t, 0 to 255 for
    // unsigned char. The type argument is spelled out because the two operands have different
    // types.
    const long long lo = std::max<long long>(std::numeric_limits<CharT>::min(), -150);
    const long long hi = std::min<long long>(std::numeric_limits<CharT>::max(), 300);
    std::uniform_int_distribution<long long> value(lo, hi);
    chset<CharT> set;
    for (int round = 0; round < 300; ++round) {
        const auto a = static_cast<CharT>(value(rng));
        const auto b = static_cast<CharT>(value(rng));
        // The set is never reset between rounds, so changes pile up: two draws in five add an
        // interval, one clears an interval, one complements the set and one removes a single
        // value.
        switch (rng() % 5) {
            case 0:
            case 1:
                set.set(std::min(a, b), std::max(a, b));
                break;
            case 2:
                set.clear(std::min(a, b), std::max(a, b));
                break;
            case 3:
                set = ~set;
                break;
            default:
                set = set - chset<CharT>(a);
        }
        expect_test_agrees_with_ranges(set, round);
    }
}

TEST(Chset, AsciiAnswersFollowEveryChange) {
    check_bitmap_over_random_changes<wchar_t>();
    check_bitmap_over_random_changes<char>();
    check_bitmap_over_random_changes<unsigned char>();
}

TEST(Chset, CopyIsDeepAndAssignmentSharesUntilAChange) {
    chset<wchar_t> original(L"a-c");
    chset<wchar_t> copy(original);
    // Both sides are changed after the copy, so storage still in common would show x in the
    // original or a missing b in the copy.
    copy.set(L'x');
    original.clear(L'b');
    EXPECT_EQ(to_intervals(copy.ranges()), (intervals{{L'a', L'c'}, {L'x', L'x'}}));
    EXPECT_EQ(to_intervals(original.ranges()), (intervals{{L'a', L'a'}, {L'c', L'c'}}));

    chset<wchar_t> shared;
    shared = original;
    // Compares addresses, not contents: equal intervals alone would not show that the storage is
    // shared.
    EXPECT_EQ(&shared.ranges(), &original.ranges());  // one storage for both
    shared.set(L'z');
    EXPECT_NE(&shared.ranges(), &original.ranges());
    EXPECT_EQ(to_intervals(original.ranges()), (intervals{{L'a', L'a'}, {L'c', L'c'}}));
    EXPECT_EQ(to_intervals(shared.ranges()), (intervals{{L'a', L'a'}, {L'c', L'c'}, {L'z', L'z'}}));

    chset<wchar_t> other;
    other = shared;
    original = shared;  // the storage original held is released here
    // Three sets own one storage at this point; the change must detach only this one and leave the
    // other two as they were.
    other.clear(L'a');
    EXPECT_EQ(to_intervals(original.ranges()), to_intervals(shared.ranges()));
    EXPECT_EQ(to_intervals(other.ranges()), (intervals{{L'c', L'c'}, {L'z', L'z'}}));

    const chset<wchar_t>& same = shared;
    shared = same;  // self-assignment keeps the set
    EXPECT_EQ(to_intervals(shared.ranges()), (intervals{{L'a', L'a'}, {L'c', L'c'}, {L'z', L'z'}}));
}

// Owners of one storage assigned and destroyed on several threads: the counts are guarded,
// so the storage is freed exactly once (the sanitizer build reports a double free or leak).
TEST(Chset, SharedStorageSurvivesAssignmentsFromSeveralThreads) {
    const chset<wchar_t> source(L"a-z0-9");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&source] {
            for (int i = 0; i < 2000; ++i) {
                // In each round the source's storage gains two owners and loses them again, while
                // other threads do the same, so its count is under constant contention.
                chset<wchar_t> a;
                a = source;
                chset<wchar_t> b;
                b = a;
                // Drops one owner while b still holds the storage, so the lookup below would read
                // freed memory if the count were wrong.
                a = chset<wchar_t>();
                EXPECT_TRUE(b.contains(L'q'));
            }
        });
    }
    // The threads hold source by reference, so they must all finish before it is read here and
    // destroyed at the end of the test.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(to_intervals(source.ranges()), (intervals{{L'0', L'9'}, {L'a', L'z'}}));
}

}  // namespace
