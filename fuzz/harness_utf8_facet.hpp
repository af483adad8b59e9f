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

// Decodes with `room` characters of output per call, as a stream buffer would, and checks
// every call's pointers and result.
inline decoding facet_decode(const cvt& facet, const char* s, std::size_t n, std::size_t room) {
    decoding d;
    const char* from = s;
    const char* const end = s + n;
    std::vector<wchar_t> out(room);
    for (;;) {
        std::mbstate_t state{};
        const char* from_next = nullptr;
        wchar_t* to_next = nullptr;
        const auto r =
            facet.in(state, from, end, from_next, out.data(), out.data() + room, to_next);
        check(from_next >= from && from_next <= end);
        check(to_next >= out.data() && to_next <= out.data() + room);
        d.values.insert(d.values.end(), out.data(), to_next);
        from = from_next;
        if (r == cvt::ok) {
            check(from == end);
            break;
        }
        if (r == cvt::error) {
            d.result = cvt::error;
            break;
        }
        check(r == cvt::partial);
        if (to_next == out.data() + room && from != end) continue;  // output was full
        d.result = cvt::partial;
        break;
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
    if (got.result == cvt::error) {
        // At the bad lead, or at the bad continuation octet; the characters before it stored.
        const std::size_t at = expected.stop;
        check(got.stop == at);
    } else if (got.result == cvt::partial) {
        check(got.stop == expected.stop);
    }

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
