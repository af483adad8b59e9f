#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvo::archive::detail {

namespace {

// Lead-octet mark by the number of continuation octets.
constexpr unsigned char lead_mark[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

constexpr std::uint32_t highest_encodable = 0x7FFFFFFF;

// The smallest value whose form has k continuation octets: a smaller one is overlong.
constexpr std::uint32_t shortest_form_minimum[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

// Whether a value is a Unicode scalar value: at most 0x10FFFF and not a surrogate.
constexpr bool is_scalar_value(std::uint32_t value) {
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Whether a decoded sequence with k continuation octets is well-formed UTF-8.
constexpr bool well_formed(std::uint32_t value, unsigned int k) {
    return value >= shortest_form_minimum[k] && is_scalar_value(value);
}

// Decodes the whole sequence of n octets at p, if it is one: a lead and n - 1 continuation
// octets. Used where only its validity matters.
bool decode_sequence(const char* p, unsigned int n, std::uint32_t& value) {
    const auto lead = static_cast<unsigned char>(p[0]);
    if ((lead >= 0x80 && lead < 0xC0) || lead == 0xFE || lead == 0xFF) return false;
    value = static_cast<std::uint32_t>(lead - lead_mark[n - 1]);
    for (unsigned int i = 1; i < n; ++i) {
        const auto octet = static_cast<unsigned char>(p[i]);
        if ((octet & 0xC0) != 0x80) return false;
        value = (value << 6) | (octet & 0x3Fu);
    }
    return true;
}

// How many of the first `room` wide characters at `from`, in whole blocks of sixteen up to the
// first block holding a character that is not ASCII, were copied to `to` as single octets.
std::size_t ascii_run_by_sixteen(const wchar_t* from, char* to, std::size_t room) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(wchar_t) == 4) {
        // A block is ASCII when no character has a bit above the lowest seven; its characters
        // then pass both saturating packs (32 to 16 bits, 16 to 8) unchanged.
        const __m128i high_bits = _mm_set1_epi32(~0x7F);
        const __m128i zero = _mm_setzero_si128();
        for (; room - i >= 16; i += 16) {
            const auto* const block = reinterpret_cast<const __m128i*>(from + i);
            const __m128i a = _mm_loadu_si128(block);
            const __m128i b = _mm_loadu_si128(block + 1);
            const __m128i c = _mm_loadu_si128(block + 2);
            const __m128i d = _mm_loadu_si128(block + 3);
            const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
            const __m128i high = _mm_and_si128(any, high_bits);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) != 0xFFFF) break;
            const __m128i octets = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), octets);
        }
        return i;
    }
#endif
    for (; room - i >= 16; i += 16) {
        std::uint32_t all = 0;
        for (std::size_t k = 0; k != 16; ++k)
            all |= static_cast<std::uint32_t>(from[i + k]);
        if (all >= 0x80) break;
        for (std::size_t k = 0; k != 16; ++k)
            to[i + k] = static_cast<char>(from[i + k]);
    }
    return i;
}

}  // namespace

utf8_codecvt_facet::~utf8_codecvt_facet() = default;

std::codecvt_base::result utf8_codecvt_facet::do_out(state_type&, const intern_type* from,
                                                     const intern_type* from_end,
                                                     const intern_type*& from_next, extern_type* to,
                                                     extern_type* to_end,
                                                     extern_type*& to_next) const {
    while (from != from_end && to != to_end) {
        {
            // A run of ASCII, the bulk of most text, in loops that test one bound: sixteen
            // characters at a time, then four, then one.
            const std::size_t room =
                static_cast<std::size_t>(std::min(from_end - from, to_end - to));
            std::size_t i = ascii_run_by_sixteen(from, to, room);
            for (; room - i >= 4; i += 4) {
                const auto all = static_cast<std::uint32_t>(from[i]) |
                                 static_cast<std::uint32_t>(from[i + 1]) |
                                 static_cast<std::uint32_t>(from[i + 2]) |
                                 static_cast<std::uint32_t>(from[i + 3]);
                if (all >= 0x80) break;
                for (std::size_t k = i; k != i + 4; ++k)
                    to[k] = static_cast<extern_type>(from[k]);
            }
            while (i != room && static_cast<std::uint32_t>(from[i]) < 0x80) {
                to[i] = static_cast<extern_type>(from[i]);
                ++i;
            }
            from += i;
            to += i;
            if (from == from_end || to == to_end) break;
        }
        const auto w = static_cast<std::uint32_t>(*from);
        if (w < 0x80) {
            *to++ = static_cast<char>(w);
            ++from;
            continue;
        }
        // The two- and three-octet forms, most text that is not ASCII, whole where they fit;
        // the general code below writes the same octets.
        const auto room = to_end - to;
        if (w < 0x800 && room >= 2) {
            to[0] = static_cast<char>(0xC0 + (w >> 6));
            to[1] = static_cast<char>(0x80 + (w & 0x3F));
            to += 2;
            ++from;
            continue;
        }
        if (w < 0x10000 && room >= 3 && (mode != strict || w < 0xD800 || w > 0xDFFF)) {
            to[0] = static_cast<char>(0xE0 + (w >> 12));
            to[1] = static_cast<char>(0x80 + ((w >> 6) & 0x3F));
            to[2] = static_cast<char>(0x80 + (w & 0x3F));
            to += 3;
            ++from;
            continue;
        }
        if (w > highest_encodable || (mode == strict && !is_scalar_value(w))) {
            from_next = from;
            to_next = to;
            refused.store(true, std::memory_order_relaxed);
            return error;
        }
        const unsigned int k = get_cont_octet_out_count(*from);
        extern_type* const lead = to;
        *to++ = static_cast<char>(lead_mark[k] + (w >> (6 * k)));
        unsigned int written = 0;
        for (; written < k && to != to_end; ++written) {
            const unsigned int shift = 6 * (k - 1 - written);
            *to++ = static_cast<char>(0x80 + ((w >> shift) & 0x3F));
        }
        if (written < k) {
            // The octets already written for this character do not count.
            from_next = from;
            to_next = lead;
            return partial;
        }
        ++from;
    }
    from_next = from;
    to_next = to;
    return from == from_end ? ok : partial;
}

std::codecvt_base::result utf8_codecvt_facet::do_unshift(state_type&, extern_type* to, extern_type*,
                                                         extern_type*& to_next) const {
    to_next = to;
    return ok;
}

std::codecvt_base::result utf8_codecvt_facet::do_in(state_type&, const extern_type* from,
                                                    const extern_type* from_end,
                                                    const extern_type*& from_next, intern_type* to,
                                                    intern_type* to_end,
                                                    intern_type*& to_next) const {
    intern_type* const to_start = to;
    while (from != from_end && to != to_end) {
        {
            const std::size_t room =
                static_cast<std::size_t>(std::min(from_end - from, to_end - to));
            std::size_t i = 0;
            // Eight octets at a time while none has its high bit set.
            for (; room - i >= 8; i += 8) {
                std::uint64_t octets;
                std::memcpy(&octets, from + i, 8);
                if ((octets & 0x8080808080808080u) != 0) break;
                for (std::size_t k = i; k != i + 8; ++k)
                    to[k] = static_cast<intern_type>(static_cast<unsigned char>(from[k]));
            }
            while (i != room && static_cast<unsigned char>(from[i]) < 0x80) {
                to[i] = static_cast<intern_type>(static_cast<unsigned char>(from[i]));
                ++i;
            }
            from += i;
            to += i;
            if (from == from_end || to == to_end) break;
        }
        const auto lead = static_cast<unsigned char>(*from);
        if (lead < 0x80) {
            *to++ = static_cast<intern_type>(lead);
            ++from;
            continue;
        }
        if (lead < 0xC0 || lead == 0xFE || lead == 0xFF) {
            from_next = from;
            to_next = to;
            refused.store(true, std::memory_order_relaxed);
            return error;
        }
        const unsigned int k = get_octet_count(lead) - 1;
        const extern_type* const start = from;
        std::uint32_t value = static_cast<std::uint32_t>(lead - lead_mark[k]);
        ++from;
        unsigned int taken = 0;
        for (; taken < k && from != from_end; ++taken) {
            const auto octet = static_cast<unsigned char>(*from);
            if ((octet & 0xC0) != 0x80) {
                if (to != to_start) {
                    // Hand over what was decoded and stop at the broken sequence, which the
                    // next call reports with nothing decoded. A file stream resumes after
                    // the error position of a call that also delivered characters, and
                    // would otherwise drop the broken lead without a trace.
                    from_next = start;
                    to_next = to;
                    return partial;
                }
                from_next = from;
                to_next = to;
                refused.store(true, std::memory_order_relaxed);
                return error;
            }
            value = (value << 6) | (octet & 0x3Fu);
            ++from;
        }
        if (taken < k) {
            // Cut off by the end of the input: leave the whole sequence for the next call.
            from_next = start;
            to_next = to;
            return partial;
        }
        if (mode == strict && !well_formed(value, k)) {
            // Refused at its lead, after what was decoded before it has been handed over (as
            // for a broken sequence).
            from_next = start;
            to_next = to;
            if (to != to_start) return partial;
            refused.store(true, std::memory_order_relaxed);
            return error;
        }
        *to++ = static_cast<intern_type>(value);
    }
    from_next = from;
    to_next = to;
    return from == from_end ? ok : partial;
}

int utf8_codecvt_facet::do_encoding() const noexcept {
    return 0;
}

bool utf8_codecvt_facet::do_always_noconv() const noexcept {
    return false;
}

int utf8_codecvt_facet::do_length(state_type&, const extern_type* from, const extern_type* end,
                                  std::size_t max) const {
    const extern_type* p = from;
    for (std::size_t count = 0; p != end && count < max; ++count) {
        const unsigned int n = get_octet_count(static_cast<unsigned char>(*p));
        if (static_cast<std::size_t>(end - p) < n) break;
        if (mode == strict) {
            std::uint32_t value = 0;
            if (!decode_sequence(p, n, value) || !well_formed(value, n - 1)) break;
        }
        p += n;
    }
    return static_cast<int>(p - from);
}

int utf8_codecvt_facet::do_max_length() const noexcept {
    return 6;
}

}  // namespace kelvo::archive::detail
