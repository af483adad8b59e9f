#ifndef KELVO_FUZZ_HARNESS_UTF8_FACET_HPP
#define KELVO_FUZZ_HARNESS_UTF8_FACET_HPP

// The UTF-8 facet over arbitrary octets: `in` and `length` against an independent decoder,
// with output room of every size, and the round trip through `out`.
//
// Input: byte 0 chooses the output room of each `in` call (1 to 16 characters) and the `max`
// of `length`; the rest is the octets to decode. The same octets, taken 4 at a time as wide
// characters, are also encoded with `out`.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>

namespace kelvo_fuzz::utf8_facet_detail {

using kelvo::archive::detail::utf8_codecvt_facet;
using cvt = std::codecvt<wchar_t, char, std::mbstate_t>;

inline void check(bool condition) {
    if (!condition) std::abort();
}

// Number of octets of the sequence a lead starts, or 0 for an octet that starts none.
inline std::size_t reference_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 0;
}

struct decoding {
    std::vector<wchar_t> values;
    std::vector<std::size_t> widths;  // octets of each value's sequence
    std::size_t stop = 0;             // where decoding stopped
    cvt::result result = cvt::ok;
};

inline decoding reference_decode(const unsigned char* s, std::size_t n) {
    decoding d;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t len = reference_length(s[i]);
        if (len == 0) {
            d.result = cvt::error;
            d.stop = i;
            return d;
        }
        std::uint32_t v = len == 1 ? s[i] : s[i] & (0x7Fu >> len);
        for (std::size_t j = 1; j < len; ++j) {
            if (i + j == n) {
                d.result = cvt::partial;
                d.stop = i;
                return d;
            }
            if ((s[i + j] & 0xC0) != 0x80) {
                d.result = cvt::error;
                d.stop = i + j;
                return d;
            }
            v = (v << 6) | (s[i + j] & 0x3Fu);
        }
        d.values.push_back(static_cast<wchar_t>(v));
        d.widths.push_back(len);
        i += len;
    }
    d.stop = n;
    return d;
}

// What one `in` call returns, the pointers it leaves and what it stores, from the octets at
// `s` (n of them) with room for `room` characters. A broken sequence that follows characters
// decoded in the same call ends the call with `partial` just before it, so that a stream buffer
// takes those characters and meets the broken sequence, with nothing decoded, in its next
// call: a file stream resumes after the error position of a call that also delivered
// characters and would drop the broken octets without a trace.
struct call_result {
    cvt::result result = cvt::ok;
    std::size_t consumed = 0;  // from_next - from
    std::vector<wchar_t> values;
};

inline call_result reference_in(const unsigned char* s, std::size_t n, std::size_t room) {
    call_result c;
    std::size_t i = 0;
    const auto stop = [&](cvt::result r, std::size_t at) {
        c.result = r;
        c.consumed = at;
        return c;
    };
    while (i < n && c.values.size() < room) {
        const std::size_t len = reference_length(s[i]);
        if (len == 0) return stop(cvt::error, i);
        std::uint32_t v = len == 1 ? s[i] : s[i] & (0x7Fu >> len);
        for (std::size_t j = 1; j < len; ++j) {
            if (i + j == n) return stop(cvt::partial, i);
            if ((s[i + j] & 0xC0) != 0x80)
                return c.values.empty() ? stop(cvt::error, i + j) : stop(cvt::partial, i);
            v = (v << 6) | (s[i + j] & 0x3Fu);
        }
        c.values.push_back(static_cast<wchar_t>(v));
        i += len;
    }
    return stop(i == n ? cvt::ok : cvt::partial, i);
}

// One `in` call of `facet` on [from, end) into `room` characters, its pointers checked.
inline call_result facet_in(const cvt& facet, const char* from, const char* end, std::size_t room) {
    std::vector<wchar_t> out(room);
    std::mbstate_t state{};
    const char* from_next = nullptr;
    wchar_t* to_next = nullptr;
    call_result c;
    c.result = facet.in(state, from, end, from_next, out.data(), out.data() + room, to_next);
    check(from_next >= from && from_next <= end);
    check(to_next >= out.data() && to_next <= out.data() + room);
    check(c.result == cvt::ok || c.result == cvt::partial || c.result == cvt::error);
    check(c.result != cvt::ok || from_next == end);
    c.consumed = static_cast<std::size_t>(from_next - from);
    c.values.assign(out.data(), to_next);
    return c;
}

// Decodes with `room` characters of output per call as a stream buffer does: it calls again
// from where a call stopped for as long as calls make progress. With `model`, every call must
// match the reference call exactly.
inline decoding facet_decode(const cvt& facet, const char* s, std::size_t n, std::size_t room,
                             bool model = true) {
    decoding d;
    const char* from = s;
    const char* const end = s + n;
    for (;;) {
        const call_result c = facet_in(facet, from, end, room);
        if (model) {
            const call_result want = reference_in(reinterpret_cast<const unsigned char*>(from),
                                                  static_cast<std::size_t>(end - from), room);
            check(c.result == want.result && c.consumed == want.consumed &&
                  c.values == want.values);
        }
        d.values.insert(d.values.end(), c.values.begin(), c.values.end());
        from += c.consumed;
        d.result = c.result;
        if (c.result != cvt::partial) break;
        if (c.consumed == 0 && c.values.empty()) break;  // an incomplete sequence at the end
    }
    d.stop = static_cast<std::size_t>(from - s);
    return d;
}

inline std::string facet_encode(const cvt& facet, const std::vector<wchar_t>& values,
                                std::size_t room, bool& error, std::size_t& error_at) {
    std::string encoded;
    std::vector<char> out(room);
    const wchar_t* from = values.data();
    const wchar_t* const end = values.data() + values.size();
    error = false;
    while (from != end) {
        std::mbstate_t state{};
        const wchar_t* from_next = nullptr;
        char* to_next = nullptr;
        const auto r =
            facet.out(state, from, end, from_next, out.data(), out.data() + room, to_next);
        check(from_next >= from && from_next <= end);
        check(to_next >= out.data() && to_next <= out.data() + room);
        encoded.append(out.data(), to_next);
        if (r == cvt::error) {
            check(to_next == out.data() || from_next != from);
            error = true;
            error_at = static_cast<std::size_t>(from_next - values.data());
            return encoded;
        }
        // With room for a whole 6-octet form, every call makes progress.
        check(r != cvt::partial || room < 6 || from_next != from);
        if (r == cvt::partial && from_next == from) out.resize(out.size() + 6);
        from = from_next;
        room = out.size();
    }
    return encoded;
}

// --- strict mode -------------------------------------------------------------------------
//
// The facet's strict mode refuses overlong forms, surrogates (U+D800 to U+DFFF) and values
// above U+10FFFF; the XML archives install it.
inline const cvt* strict_facet() {
    static const utf8_codecvt_facet* const facet = [] {
        const auto* f = new utf8_codecvt_facet(std::size_t(1), utf8_codecvt_facet::strict);
        // C0 80 (an overlong NUL) is refused.
        const char overlong[] = {'\xC0', '\x80'};
        check(facet_in(*f, overlong, overlong + 2, 4).result == cvt::error);
        return f;
    }();
    return facet;
}

// Octets of the shortest form of `v`, or 0 where strict UTF-8 has no form for it.
inline std::size_t strict_width(std::uint32_t v) {
    if (v >= 0xD800 && v <= 0xDFFF) return 0;
    if (v < 0x80) return 1;
    if (v < 0x800) return 2;
    if (v < 0x10000) return 3;
    if (v <= 0x10FFFF) return 4;
    return 0;
}

// Whether the `have` octets of a sequence of `len` starting at `s` can still become a
// shortest form of a value strict UTF-8 allows.
inline bool strict_prefix_possible(const unsigned char* s, std::size_t have, std::size_t len) {
    std::uint32_t lo = s[0] & (0x7Fu >> len);
    std::uint32_t hi = lo;
    for (std::size_t j = 1; j < len; ++j) {
        const std::uint32_t bits = j < have ? (s[j] & 0x3Fu) : 0;
        lo = (lo << 6) | bits;
        hi = (hi << 6) | (j < have ? bits : 0x3Fu);
    }
    for (std::uint32_t v : {lo, hi, 0xD7FFu, 0xE000u, 0x80u, 0x800u, 0x10000u, 0x10FFFFu})
        if (v >= lo && v <= hi && strict_width(v) == len) return true;
    return false;
}

// What the strict mode must give over a whole input, decoded call after call: the values of
// every sequence before the first bad one, then `error` at a position inside that sequence
// (from its lead to the octet that shows it bad), or, for a sequence cut off by the end,
// `partial` at its lead (or `error` inside it, where no ending could make it valid).
struct strict_expectation {
    std::vector<wchar_t> values;
    std::size_t bad_start = 0;  // the lead of the bad or cut-off sequence
    std::size_t bad_end = 0;    // the last octet that may be blamed
    bool bad = false;           // a sequence that is refused whatever follows
    bool cut = false;           // cut off by the end of the input
    bool cut_possible = false;  // and it could still have become valid
};

inline strict_expectation strict_expect(const unsigned char* s, std::size_t n) {
    strict_expectation e;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t len = reference_length(s[i]);
        e.bad_start = i;
        if (len == 0) {
            e.bad = true;
            e.bad_end = i;
            return e;
        }
        std::uint32_t v = len == 1 ? s[i] : s[i] & (0x7Fu >> len);
        for (std::size_t j = 1; j < len; ++j) {
            if (i + j == n) {
                e.cut = true;
                e.cut_possible = strict_prefix_possible(s + i, j, len);
                e.bad_end = n;
                return e;
            }
            if ((s[i + j] & 0xC0) != 0x80) {
                e.bad = true;
                e.bad_end = i + j;
                return e;
            }
            v = (v << 6) | (s[i + j] & 0x3Fu);
        }
        if (strict_width(v) != len) {
            e.bad = true;
            e.bad_end = i + len;
            return e;
        }
        e.values.push_back(static_cast<wchar_t>(v));
        i += len;
    }
    e.bad_start = n;
    return e;
}

inline void check_strict(const cvt& strict, const unsigned char* octets, std::size_t n,
                         std::size_t room) {
    const strict_expectation want = strict_expect(octets, n);
    const decoding got =
        facet_decode(strict, reinterpret_cast<const char*>(octets), n, room, false);
    check(got.values == want.values);
    if (want.bad) {
        check(got.result == cvt::error);
        check(got.stop >= want.bad_start && got.stop <= want.bad_end);
    } else if (want.cut) {
        if (want.cut_possible || got.result == cvt::partial) {
            check(got.result == cvt::partial && got.stop == want.bad_start);
        } else {
            check(got.result == cvt::error);
            check(got.stop >= want.bad_start && got.stop <= want.bad_end);
        }
    } else {
        check(got.result == cvt::ok && got.stop == n);
    }
}

}  // namespace kelvo_fuzz::utf8_facet_detail

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_utf8_facet(const std::uint8_t* data, std::size_t size) {
    using namespace utf8_facet_detail;
    static const utf8_codecvt_facet facet(1);
    if (size == 0) return 0;
    const std::size_t room = (data[0] & 0x0Fu) + 1u;
    const auto* octets = data + 1;
    const std::size_t n = size - 1;
    const char* text = reinterpret_cast<const char*>(octets);

    // `in` agrees with the reference decoder, whatever the output room.
    const decoding expected = reference_decode(octets, n);
    const decoding got = facet_decode(facet, text, n, room);
    check(got.values == expected.values);
    check(got.result == expected.result);
    // At the bad lead or the bad continuation octet, or at the lead of a cut-off sequence.
    check(got.stop == expected.stop);
    check_strict(*strict_facet(), octets, n, room);

    // `length` counts whole characters by their leads alone and never passes the end.
    {
        std::mbstate_t state{};
        const std::size_t max = data[0] >> 4;
        const int len = facet.length(state, text, text + n, max);
        check(len >= 0 && static_cast<std::size_t>(len) <= n);
        std::size_t p = 0, count = 0;
        while (p < n && count < max) {
            const std::size_t step = utf8_codecvt_facet::get_octet_count(octets[p]);
            if (p + step > n) break;
            p += step;
            ++count;
        }
        check(static_cast<std::size_t>(len) == p);
        // Over the well-formed part, length measures exactly what `in` decoded.
        std::size_t whole = 0;
        for (std::size_t w : expected.widths)
            whole += w;
        std::mbstate_t state2{};
        const int all = facet.length(state2, text, text + whole, expected.values.size());
        check(static_cast<std::size_t>(all) == whole);
    }

    // Round trip of what `in` decoded: `out` gives back the octets of every shortest form,
    // and what it writes always decodes to the same values.
    {
        bool error = false;
        std::size_t error_at = 0;
        const std::string encoded = facet_encode(facet, expected.values, room, error, error_at);
        check(!error);
        const decoding again = reference_decode(
            reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size());
        check(again.result == cvt::ok && again.values == expected.values);
        bool all_shortest = true;
        for (std::size_t i = 0; i < expected.values.size(); ++i)
            all_shortest = all_shortest && facet.get_cont_octet_out_count(expected.values[i]) + 1 ==
                                               expected.widths[i];
        std::size_t whole = 0;
        for (std::size_t w : expected.widths)
            whole += w;
        if (all_shortest) check(encoded == std::string(text, whole));
    }

    // `out` over arbitrary wide characters: values above 0x7FFFFFFF are refused where they
    // stand; everything before them encodes and decodes back.
    {
        std::vector<wchar_t> wide(n / sizeof(wchar_t));
        if (!wide.empty()) std::memcpy(wide.data(), octets, wide.size() * sizeof(wchar_t));
        bool error = false;
        std::size_t error_at = 0;
        const std::string encoded = facet_encode(facet, wide, room + 5, error, error_at);
        std::size_t first_bad = wide.size();
        for (std::size_t i = 0; i < wide.size(); ++i)
            if (static_cast<std::uint32_t>(wide[i]) > 0x7FFFFFFFu) {
                first_bad = i;
                break;
            }
        check(error == (first_bad != wide.size()));
        if (error) check(error_at == first_bad);
        const decoding back = facet_decode(facet, encoded.data(), encoded.size(), room);
        check(back.result == cvt::ok);
        check(std::vector<wchar_t>(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(
                                                                    first_bad)) == back.values);
    }
    return 0;
}

}  // namespace kelvo_fuzz

#endif
