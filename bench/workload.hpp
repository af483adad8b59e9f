#ifndef KELVO_BENCH_WORKLOAD_HPP
#define KELVO_BENCH_WORKLOAD_HPP

// The benchmark's object graph: N records generated from a fixed seed, the same on every
// standard library (splitmix64 and integer arithmetic only, no <random> distributions).
// Every system under test saves and loads exactly this std::vector<record>.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo_bench {

struct point {
    double x = 0;
    double y = 0;
};

struct record {
    std::int32_t id = 0;
    std::int64_t timestamp = 0;
    double value = 0;
    float ratio = 0;
    bool flag = false;
    std::string name;
    std::wstring label;
    std::vector<std::int32_t> samples;
    point position;
};

// Records compare bit for bit: a floating-point value that comes back off by one unit in the
// last place is a lost value, not an equal one.
inline bool same_bits(double a, double b) noexcept {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool same_bits(float a, float b) noexcept {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool operator==(const point& a, const point& b) noexcept {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y);
}

inline bool operator==(const record& a, const record& b) {
    return a.id == b.id && a.timestamp == b.timestamp && same_bits(a.value, b.value) &&
           same_bits(a.ratio, b.ratio) && a.flag == b.flag && a.name == b.name &&
           a.label == b.label && a.samples == b.samples && a.position == b.position;
}
inline bool operator!=(const record& a, const record& b) {
    return !(a == b);
}

// The small self-contained generator: Steele, Lea and Flood's splitmix64.
class splitmix64 {
public:
    explicit splitmix64(std::uint64_t seed) noexcept : state_(seed) {}

    std::uint64_t next() noexcept {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A value in [0, bound), from the high 32 bits by multiply-shift (bound < 2^32). The
    // tiny bias is irrelevant here; being the same everywhere is what matters.
    std::uint32_t below(std::uint32_t bound) noexcept {
        return static_cast<std::uint32_t>(((next() >> 32) * bound) >> 32);
    }

    // A double in the open interval (0, 1) with all 53 bits of mantissa drawn.
    double unit_open() noexcept { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }

private:
    std::uint64_t state_;
};

inline constexpr std::uint64_t workload_seed = 0x6B656C766F62656EULL;

// The non-ASCII code points a label draws from; the last three are the ones every label holds
// at least one of (two-, three- and four-octet UTF-8 forms).
inline constexpr wchar_t label_specials[] = {0x00FC, 0x03A9, 0x4E2D, 0x00E9, 0x20AC, 0x1F600};
inline constexpr wchar_t label_required[] = {0x00E9, 0x20AC, 0x1F600};

inline std::string make_name(splitmix64& rng) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    const std::size_t length = 8 + rng.below(17);  // 8 to 24
    std::string name(length, ' ');
    for (char& c : name)
        c = alphabet[rng.below(sizeof alphabet - 1)];
    return name;
}

inline std::wstring make_label(splitmix64& rng) {
    const std::size_t length = 4 + rng.below(17);  // 4 to 20 code points
    std::wstring label(length, L' ');
    bool has_required = false;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t draw = rng.below(100);
        if (draw < 30) {
            const wchar_t c = label_specials[rng.below(6)];
            has_required = has_required || c == 0x00E9 || c == 0x20AC || c == 0x1F600;
            label[i] = c;
        } else if (draw < 40 && i != 0 && i + 1 != length) {
            label[i] = L' ';  // spaces only inside, never leading or trailing
        } else {
            const std::uint32_t letter = rng.below(52);
            label[i] = static_cast<wchar_t>(letter < 26 ? L'a' + letter : L'A' + (letter - 26));
        }
    }
    if (!has_required)
        label[rng.below(static_cast<std::uint32_t>(length))] = label_required[rng.below(3)];
    return label;
}

// Record `index` of the workload, drawn from `rng`.
inline record make_record(std::size_t index, splitmix64& rng) {
    record r;
    r.id = static_cast<std::int32_t>(index + 1);
    r.timestamp = 1700000000000LL + static_cast<std::int64_t>(index) * 1000 +
                  static_cast<std::int64_t>(rng.below(1000));
    r.value = (2 * rng.unit_open() - 1) * 1e6;                  // (-1e6, 1e6), full mantissa
    r.ratio = static_cast<float>(rng.next() >> 40) * 0x1p-24f;  // [0, 1), 24 bits
    r.flag = (rng.next() & 1) != 0;
    r.name = make_name(rng);
    r.label = make_label(rng);
    r.samples.resize(16);
    for (std::int32_t& s : r.samples)
        s = static_cast<std::int32_t>(rng.below(200001)) - 100000;
    r.position.x = (2 * rng.unit_open() - 1) * 1e3;
    r.position.y = (2 * rng.unit_open() - 1) * 1e3;
    return r;
}

// The workload of `count` records; the same for the same count on every run and platform.
inline std::vector<record> make_workload(std::size_t count) {
    splitmix64 rng(workload_seed);
    std::vector<record> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        records.push_back(make_record(i, rng));
    return records;
}

// What the records occupy in memory, counting each string and vector by its length: the
// yardstick for a load's peak memory.
inline std::size_t payload_bytes(const std::vector<record>& records) {
    std::size_t total = records.size() * sizeof(record);
    for (const record& r : records) {
        if (r.name.size() > 15) total += r.name.size() + 1;  // beyond the short-string buffer
        if (r.label.size() > 3) total += (r.label.size() + 1) * sizeof(wchar_t);
        total += r.samples.size() * sizeof(std::int32_t);
    }
    return total;
}

// UTF-8 form of a wide string of code points (labels never hold values above 0x10FFFF), for
// the peers whose text archives hold only narrow strings.
inline std::string to_utf8(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    for (const wchar_t wc : wide) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The inverse of to_utf8 for well-formed input; a malformed octet becomes U+FFFD, so that a
// peer that mangles a label shows up as a mismatch rather than as a crash.
inline std::wstring from_utf8(const std::string& narrow) {
    std::wstring out;
    out.reserve(narrow.size());
    const auto* p = reinterpret_cast<const unsigned char*>(narrow.data());
    const auto* const end = p + narrow.size();
    while (p != end) {
        const unsigned lead = *p++;
        unsigned extra = 0;
        std::uint32_t c = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            c = lead & 0x07;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            extra = 1;
            c = lead & 0x1F;
        } else if (lead >= 0x80) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            continue;
        }
        for (; extra != 0; --extra) {
            if (p == end || (*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p++ & 0x3Fu);
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

}  // namespace kelvo_bench

#endif
