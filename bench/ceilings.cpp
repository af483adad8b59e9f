// The ceilings of this machine for the workload: the least work that moving the same records
// through the same kind of stream can cost. None of them is an archive: no header, no
// bookkeeping, no checks beyond what is needed to give the records back.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <kelvo/archive/codecvt_null.hpp>

#include "harness.hpp"

namespace kelvo_bench {
namespace {

// The least a pass-through facet can do: copy 4 bytes per wide character, in blocks.
class passthrough_facet : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    // A reference count of 0 hands the facet to the locale that holds it, which deletes it when
    // the last such locale goes. That is why make_locale() can use new without a delete.
    passthrough_facet() : std::codecvt<wchar_t, char, std::mbstate_t>(std::size_t{0}) {}

protected:
    result do_out(state_type&, const intern_type* from, const intern_type* from_end,
                  const intern_type*& from_next, extern_type* to, extern_type* to_end,
                  extern_type*& to_next) const override {
        // The number of whole wide characters that fit on both sides. With 10 characters to write
        // and 18 bytes of room, 18 / 4 gives 4.
        const std::size_t n = std::min(static_cast<std::size_t>(from_end - from),
                                       static_cast<std::size_t>(to_end - to) / sizeof(wchar_t));
        std::memcpy(to, from, n * sizeof(wchar_t));
        from_next = from + n;
        to_next = to + n * sizeof(wchar_t);
        // The two "next" pointers say how far the copy got, and `partial` makes the stream come
        // back with the rest.
        return from_next == from_end ? ok : partial;
    }
    result do_in(state_type&, const extern_type* from, const extern_type* from_end,
                 const extern_type*& from_next, intern_type* to, intern_type* to_end,
                 intern_type*& to_next) const override {
        // The same with the sides swapped: 10 input bytes give 2 characters, and the last 2 bytes
        // stay unread until more arrive.
        const std::size_t n = std::min(static_cast<std::size_t>(from_end - from) / sizeof(wchar_t),
                                       static_cast<std::size_t>(to_end - to));
        std::memcpy(to, from, n * sizeof(wchar_t));
        from_next = from + n * sizeof(wchar_t);
        to_next = to + n;
        return from_next == from_end ? ok : partial;
    }
    result do_unshift(state_type&, extern_type* to, extern_type*,
                      extern_type*& to_next) const override {
        // There is no shift state to close, so nothing is written and the output pointer stays at
        // the start.
        to_next = to;
        return noconv;
    }
    // A fixed number of bytes per character, from which the file buffer can compute positions
    // without reading the text.
    int do_encoding() const noexcept override { return sizeof(wchar_t); }
    // True would allow the stream to bypass do_out() and do_in().
    bool do_always_noconv() const noexcept override { return false; }
    int do_length(state_type&, const extern_type* from, const extern_type* end,
                  std::size_t max) const override {
        // The answer is in bytes, not characters: the whole characters available, limited by
        // `max`, times their size.
        const std::size_t units =
            std::min(static_cast<std::size_t>(end - from) / sizeof(wchar_t), max);
        return static_cast<int>(units * sizeof(wchar_t));
    }
    int do_max_length() const noexcept override { return sizeof(wchar_t); }
};

// A minimal UTF-8 facet: code points up to 0x10FFFF in one to four octets, the structure of
// a sequence checked and nothing else.
class minimal_utf8_facet : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    minimal_utf8_facet() : std::codecvt<wchar_t, char, std::mbstate_t>(std::size_t{0}) {}

protected:
    result do_out(state_type&, const intern_type* from, const intern_type* from_end,
                  const intern_type*& from_next, extern_type* to, extern_type* to_end,
                  extern_type*& to_next) const override {
        while (from != from_end) {
            // Unsigned, so a negative wchar_t becomes a value above 0x10FFFF and ends in the error
            // branch.
            const auto c = static_cast<std::uint32_t>(*from);
            // Measured again for each character, and each branch tests it before writing. A
            // character that doesn't fit is left unread as a whole, so no sequence is split
            // between two buffers.
            const std::ptrdiff_t room = to_end - to;
            if (c < 0x80) {
                if (room < 1) break;
                *to++ = static_cast<char>(c);
            } else if (c < 0x800) {
                if (room < 2) break;
                *to++ = static_cast<char>(0xC0 | (c >> 6));
                *to++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                if (room < 3) break;
                *to++ = static_cast<char>(0xE0 | (c >> 12));
                *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *to++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x110000) {
                if (room < 4) break;
                *to++ = static_cast<char>(0xF0 | (c >> 18));
                *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *to++ = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                // Both pointers stop before the bad character; the ones converted ahead of it are
                // already in the output and are reported as done.
                from_next = from;
                to_next = to;
                return error;
            }
            ++from;
        }
        from_next = from;
        to_next = to;
        // Input left over at this point means that the output was full, so the caller has to empty
        // it and call again.
        return from == from_end ? ok : partial;
    }
    result do_in(state_type&, const extern_type* from, const extern_type* from_end,
                 const extern_type*& from_next, intern_type* to, intern_type* to_end,
                 intern_type*& to_next) const override {
        result status = ok;
        while (from != from_end && to != to_end) {
            const auto lead = static_cast<unsigned char>(*from);
            if (lead < 0x80) {
                *to++ = static_cast<wchar_t>(lead);
                ++from;
                continue;
            }
            std::ptrdiff_t extra;
            std::uint32_t c;
            // The lead octet tells how many octets follow and holds the top bits: 5 for two
            // octets, 4 for three, 3 for four. A value from 0x80 to 0xBF or from 0xF8 up can't
            // start a sequence and is an error.
            if (lead >= 0xC0 && lead < 0xE0) {
                extra = 1;
                c = lead & 0x1Fu;
            } else if (lead >= 0xE0 && lead < 0xF0) {
                extra = 2;
                c = lead & 0x0Fu;
            } else if (lead >= 0xF0 && lead < 0xF8) {
                extra = 3;
                c = lead & 0x07u;
            } else {
                status = error;
                break;
            }
            // The sequence is cut off by the end of the buffer: lead E2 needs 2 more octets, and
            // with 2 octets left in all, 2 <= 2 holds. `from` stays on the lead, so the sequence
            // is read from its start once the rest is there.
            if (from_end - from <= extra) {
                status = partial;
                break;
            }
            bool valid = true;
            for (std::ptrdiff_t i = 1; i <= extra; ++i) {
                const auto octet = static_cast<unsigned char>(from[i]);
                // Each following octet must have the form 10xxxxxx. The result is collected and
                // tested once after the loop.
                valid = valid && (octet & 0xC0) == 0x80;
                // Adds six bits per octet: C3 A9 starts with 3, and (3 << 6) | 0x29 is 0xE9.
                c = (c << 6) | (octet & 0x3Fu);
            }
            if (!valid) {
                status = error;
                break;
            }
            *to++ = static_cast<wchar_t>(c);
            // Moves past the sequence just when all of it was good, so after an error `from` still
            // points at its lead octet.
            from += extra + 1;
        }
        from_next = from;
        to_next = to;
        // The loop can also end because the output is full. `ok` is kept for input that was used
        // up completely.
        if (status == ok && from != from_end) status = partial;
        return status;
    }
    result do_unshift(state_type&, extern_type* to, extern_type*,
                      extern_type*& to_next) const override {
        to_next = to;
        return noconv;
    }
    // 0 means that the number of octets per character varies, so positions can't be computed from
    // a character count.
    int do_encoding() const noexcept override { return 0; }
    bool do_always_noconv() const noexcept override { return false; }
    int do_length(state_type&, const extern_type* from, const extern_type* end,
                  std::size_t max) const override {
        const extern_type* p = from;
        for (; p != end && max != 0; --max) {
            const auto lead = static_cast<unsigned char>(*p);
            // Takes the length from the lead octet alone and doesn't test the ones that follow; an
            // octet below 0xC0 counts as a sequence of one.
            const std::ptrdiff_t n = lead < 0xE0 ? (lead < 0xC0 ? 1 : 2) : (lead < 0xF0 ? 3 : 4);
            // A sequence cut off by the end isn't counted, in line with do_in(), which leaves it
            // unread.
            if (end - p < n) break;
            p += n;
        }
        return static_cast<int>(p - from);
    }
    int do_max_length() const noexcept override { return 4; }
};

enum class facet_kind { passthrough, library_codecvt_null, utf8 };

// Takes the classic locale and replaces its wchar_t conversion, so numbers keep their plain form.
// Each call makes a new facet, owned by the locale returned.
std::locale make_locale(facet_kind kind) {
    switch (kind) {
        case facet_kind::passthrough:
            return std::locale(std::locale::classic(), new passthrough_facet);
        case facet_kind::library_codecvt_null:
            return std::locale(std::locale::classic(), new kelvo::archive::codecvt_null<wchar_t>);
        case facet_kind::utf8:
            return std::locale(std::locale::classic(), new minimal_utf8_facet);
    }
    // Reached just by a value outside the enumerators, since each of them returns above.
    return std::locale::classic();
}

// ---------------------------------------------------------------------------------------
// The binary layout the wide binary ceilings move: each field in whole 4-byte units, strings
// and the samples as a 64-bit length followed by their storage.

constexpr std::size_t unit = sizeof(wchar_t);

template <class T>
constexpr std::size_t units_of() {
    // Rounds up: with 4-byte units a bool takes 1 and a double takes 2.
    return (sizeof(T) + unit - 1) / unit;
}

template <class T>
void put_field(std::wstreambuf& sb, const T& value) {
    // Starts as zeros, so the unused bytes of a short field such as the flag have a fixed value
    // and two images of the same records are equal.
    wchar_t units[units_of<T>()] = {};
    std::memcpy(units, &value, sizeof value);
    sb.sputn(units, units_of<T>());
}

void put_narrow(std::wstreambuf& sb, const std::string& s) {
    // Counts bytes, not units. The reader needs the exact number to drop the padding of the last
    // unit.
    put_field(sb, static_cast<std::uint64_t>(s.size()));
    // A block of 64 bytes on the stack, so a string of any length goes through without an
    // allocation.
    wchar_t units[16];
    for (std::size_t done = 0; done < s.size();) {
        const std::size_t chunk = std::min(s.size() - done, sizeof units);
        // Clears what the previous block left, which would otherwise show up as padding after a
        // shorter last one.
        std::memset(units, 0, sizeof units);
        std::memcpy(units, s.data() + done, chunk);
        // A string of 70 bytes goes out as 64 bytes in 16 units and then 6 bytes in 2 units, with
        // 2 zero bytes at the end. Blocks before the last are full, so padding occurs just at the
        // end.
        sb.sputn(units, static_cast<std::streamsize>((chunk + unit - 1) / unit));
        done += chunk;
    }
}

// The order of these calls is the layout of a record, and get_record() has to read the fields in
// the same order.
void put_record(std::wstreambuf& sb, const record& r) {
    put_field(sb, r.id);
    put_field(sb, r.timestamp);
    put_field(sb, r.value);
    put_field(sb, r.ratio);
    put_field(sb, r.flag);
    put_narrow(sb, r.name);
    put_field(sb, static_cast<std::uint64_t>(r.label.size()));
    sb.sputn(r.label.data(), static_cast<std::streamsize>(r.label.size()));
    put_field(sb, static_cast<std::uint64_t>(r.samples.size()));
    // The samples are passed to the stream as if they were wide characters, one per sample, which
    // works just when both have the same size.
    static_assert(sizeof(std::int32_t) == sizeof(wchar_t));
    sb.sputn(reinterpret_cast<const wchar_t*>(r.samples.data()),
             static_cast<std::streamsize>(r.samples.size()));
    put_field(sb, r.position.x);
    put_field(sb, r.position.y);
}

void put_all(std::wstreambuf& sb, const std::vector<record>& records) {
    put_field(sb, static_cast<std::uint64_t>(records.size()));
    for (const record& r : records)
        put_record(sb, r);
}

template <class T>
bool get_field(std::wstreambuf& sb, T& value) {
    wchar_t units[units_of<T>()];
    // A short read returns false and leaves `value` as it was.
    if (sb.sgetn(units, units_of<T>()) != static_cast<std::streamsize>(units_of<T>())) return false;
    std::memcpy(&value, units, sizeof value);
    return true;
}

// A length read back is bounded, so that a damaged file cannot make the ceiling allocate
// without limit.
bool get_length(std::wstreambuf& sb, std::size_t& length) {
    std::uint64_t n = 0;
    // The limit is 1,048,576. It holds for strings and samples and, through get_all(), for the
    // number of records too, so a larger workload would fail to load.
    if (!get_field(sb, n) || n > (1u << 20)) return false;
    length = static_cast<std::size_t>(n);
    return true;
}

bool get_narrow(std::wstreambuf& sb, std::string& s) {
    std::size_t length = 0;
    if (!get_length(sb, length)) return false;
    s.resize(length);
    wchar_t units[16];
    for (std::size_t done = 0; done < length;) {
        const std::size_t chunk = std::min(length - done, sizeof units);
        // Asks for the same blocks as put_narrow() wrote, padding included, so the stream ends up
        // at the start of the next field.
        const auto count = static_cast<std::streamsize>((chunk + unit - 1) / unit);
        if (sb.sgetn(units, count) != count) return false;
        // Copies just the bytes that belong to the string: the last block of a 70-byte string
        // gives 6 of the 8 bytes read.
        std::memcpy(&s[done], units, chunk);
        done += chunk;
    }
    return true;
}

bool get_record(std::wstreambuf& sb, record& r) {
    std::size_t length = 0;
    // The chain stops at the first field that fails, so a cut-off file isn't read any further. Its
    // order is the order of put_record(), with the length of the label last.
    if (!get_field(sb, r.id) || !get_field(sb, r.timestamp) || !get_field(sb, r.value) ||
        !get_field(sb, r.ratio) || !get_field(sb, r.flag) || !get_narrow(sb, r.name) ||
        !get_length(sb, length))
        return false;
    r.label.resize(length);
    // The label is read straight into its own storage in one call. With a length of zero, element
    // 0 is the closing zero and nothing is read.
    if (sb.sgetn(&r.label[0], static_cast<std::streamsize>(length)) !=
        static_cast<std::streamsize>(length))
        return false;
    // The variable is used again, now for the number of samples; the label has been read
    // completely.
    if (!get_length(sb, length)) return false;
    r.samples.resize(length);
    if (sb.sgetn(reinterpret_cast<wchar_t*>(r.samples.data()),
                 static_cast<std::streamsize>(length)) != static_cast<std::streamsize>(length))
        return false;
    return get_field(sb, r.position.x) && get_field(sb, r.position.y);
}

bool get_all(std::wstreambuf& sb, std::vector<record>& records) {
    std::size_t count = 0;
    if (!get_length(sb, count)) return false;
    records.clear();
    // The count has passed the limit in get_length(), so it can be reserved in full and the vector
    // doesn't move while it is filled.
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        records.emplace_back();
        if (!get_record(sb, records.back())) return false;
    }
    return true;
}

// The same layout built in memory once, for the bulk ceilings.
std::vector<wchar_t> binary_image(const std::vector<record>& records) {
    // A string buffer converts nothing, so the image holds the same units that the per-field cases
    // hand to their file stream.
    std::wstringbuf sb;
    put_all(sb, records);
    const std::wstring s = sb.str();
    return std::vector<wchar_t>(s.begin(), s.end());
}

// ---------------------------------------------------------------------------------------
// The XML document the UTF-8 ceilings move: the records as nested elements, one piece per
// field (its start tag, value and end tag), the way an XML archive lays them out.

template <class T>
void append_number(std::wstring& out, T value) {
    char buffer[64];
    std::to_chars_result result{};
    // 17 digits for double and 9 for float, enough to get the same value back from the text.
    if constexpr (std::is_same_v<T, double>)
        result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    else if constexpr (std::is_same_v<T, float>)
        result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The digits are ASCII, so each char widens to the same character in the wide string.
    out.append(buffer, result.ptr);
}

// A piece runs from the end of the one before it, or from 0 for the first, up to its own end. The
// ends count wide characters and don't fall, and the last one is the length of the text, so the
// pieces cover it without a gap.
struct xml_document {
    std::wstring text;
    std::vector<std::size_t> piece_ends;  // one piece per field, in order
};

xml_document make_xml_document(const std::vector<record>& records) {
    xml_document doc;
    std::wstring& t = doc.text;
    // Closes the current piece at the present end of the text, so it has to be called after the
    // text of the piece has been added.
    auto piece = [&doc] { doc.piece_ends.push_back(doc.text.size()); };
    t += L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
         L"<!DOCTYPE kelvo_serialization>\n"
         L"<kelvo_serialization signature=\"serialization::archive\" version=\"1\">\n"
         L"<records class_id=\"0\" tracking_level=\"0\" version=\"0\">\n\t<count>";
    append_number(t, records.size());
    t += L"</count>\n\t<item_version>0</item_version>";
    piece();
    bool first = true;
    for (const record& r : records) {
        t +=
            first ? L"\n\t<item class_id=\"1\" tracking_level=\"0\" version=\"0\">" : L"\n\t<item>";
        first = false;
        piece();
        // Adds one element with its tags and closes it as one piece, which later becomes one call
        // on the stream.
        auto field = [&](const wchar_t* name, auto value) {
            t += L"\n\t\t<";
            t += name;
            t += L'>';
            append_number(t, value);
            t += L"</";
            t += name;
            t += L'>';
            piece();
        };
        field(L"id", r.id);
        field(L"timestamp", r.timestamp);
        field(L"value", r.value);
        field(L"ratio", r.ratio);
        field(L"flag", r.flag ? 1 : 0);
        t += L"\n\t\t<name>";
        // Each char becomes one wide character, which is right for the ASCII names of this
        // workload.
        t.append(r.name.begin(), r.name.end());  // [a-z0-9_]: nothing to escape
        t += L"</name>";
        piece();
        t += L"\n\t\t<label>";
        t += r.label;  // letters, spaces and the non-ASCII mix: nothing to escape
        t += L"</label>";
        piece();
        // The count is fixed text. The XML cases move the document and compare it as a whole; they
        // don't parse it.
        t += L"\n\t\t<samples>\n\t\t\t<count>16</count>\n\t\t\t<item_version>0</item_version>";
        piece();
        for (const std::int32_t s : r.samples) {
            t += L"\n\t\t\t<item>";
            append_number(t, s);
            t += L"</item>";
            piece();
        }
        t += L"\n\t\t</samples>\n\t\t<position class_id=\"2\" tracking_level=\"0\" version=\"0\">";
        piece();
        field(L"x", r.position.x);
        field(L"y", r.position.y);
        t += L"\n\t\t</position>\n\t</item>";
        piece();
    }
    t += L"\n</records>\n</kelvo_serialization>\n";
    // The closing tags form the last piece. Without it the pieces would end before the text does,
    // and the comparison after a load would fail.
    piece();
    return doc;
}

std::size_t utf8_size(const std::wstring& s) {
    std::size_t n = 0;
    for (const wchar_t c : s) {
        const auto u = static_cast<std::uint32_t>(c);
        // The same limits as in minimal_utf8_facet::do_out(), so the sum is the size of the file
        // that facet writes for characters up to 0x10FFFF.
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// The numbers of the records as text: what a text archive must at least format and parse.

constexpr std::size_t numbers_per_record = 7 + 16;

template <class Out>
void for_each_number(const record& r, Out&& out) {
    // The one place that sets the order of the numbers. Formatting, parsing and the expected
    // values all go through it, so they can't drift apart. Names, labels and lengths are left out.
    out(r.id);
    out(r.timestamp);
    out(r.value);
    out(r.ratio);
    // Passed as an int, so the flag is formatted as a number and ends up among the integers.
    out(static_cast<int>(r.flag));
    for (const std::int32_t s : r.samples)
        out(s);
    out(r.position.x);
    out(r.position.y);
}

// The numbers are sorted by type, and each vector keeps the order of the text. The order between
// different types isn't recorded, so the comparison works per type.
struct number_sink {
    std::vector<std::int64_t> integers;
    std::vector<double> doubles;
    std::vector<float> floats;
};

// The numbers in their text order, for the checks of the parsing ceilings.
number_sink numbers_of(const std::vector<record>& records) {
    number_sink sink;
    for (const record& r : records) {
        for_each_number(r, [&sink](auto v) {
            using T = decltype(v);
            // The type of the value picks the vector, and all integer types are widened to 64
            // bits. The parsing functions sort in the same way, so the two results can be compared
            // element by element.
            if constexpr (std::is_same_v<T, double>)
                sink.doubles.push_back(v);
            else if constexpr (std::is_same_v<T, float>)
                sink.floats.push_back(v);
            else
                sink.integers.push_back(v);
        });
    }
    return sink;
}

void format_wide(std::wostream& os, const std::vector<record>& records) {
    // The classic locale uses a point and no digit grouping, so the text reads back the same
    // whatever the global locale is.
    os.imbue(std::locale::classic());
    for (const record& r : records) {
        for_each_number(r, [&os](auto v) {
            using T = decltype(v);
            // The precision of a stream stays set until it is changed, and doubles and floats
            // alternate within a record, so it is set again before each of them.
            if constexpr (std::is_same_v<T, double>) os.precision(17);
            if constexpr (std::is_same_v<T, float>) os.precision(9);
            os << v << L' ';
        });
    }
}

// The buffer must already be large enough for all the numbers and the space after each one; it
// isn't enlarged on the way. add_ceiling_cases() provides 32 characters per number.
std::size_t format_narrow(std::vector<char>& buffer, const std::vector<record>& records) {
    char* p = buffer.data();
    char* const end = p + buffer.size();
    for (const record& r : records) {
        for_each_number(r, [&p, end](auto v) {
            using T = decltype(v);
            std::to_chars_result result{};
            if constexpr (std::is_same_v<T, double>)
                result = std::to_chars(p, end, v, std::chars_format::general, 17);
            else if constexpr (std::is_same_v<T, float>)
                result = std::to_chars(p, end, v, std::chars_format::general, 9);
            else
                result = std::to_chars(p, end, v);
            // Continues right behind the last digit. The space that follows is the separator
            // parse_narrow() steps over, and the last number gets one too.
            p = result.ptr;
            *p++ = ' ';
        });
    }
    return static_cast<std::size_t>(p - buffer.data());
}

// Reads the numbers back in the order they were written, into `sink`.
bool parse_wide(std::wistream& is, const std::vector<record>& records, number_sink& sink) {
    for (const record& r : records) {
        for_each_number(r, [&is, &sink](auto v) {
            using T = decltype(v);
            // The value passed in serves for its type alone: the records tell which kind of number
            // comes next, and the number itself comes from the text.
            T parsed{};
            is >> parsed;
            if constexpr (std::is_same_v<T, double>)
                sink.doubles.push_back(parsed);
            else if constexpr (std::is_same_v<T, float>)
                sink.floats.push_back(parsed);
            else
                sink.integers.push_back(parsed);
        });
    }
    // A failed extraction leaves the stream in its failed state, so one test at the end covers all
    // the numbers.
    return !is.fail();
}

bool parse_narrow(const char* p, const char* end, const std::vector<record>& records,
                  number_sink& sink) {
    bool ok = true;
    for (const record& r : records) {
        for_each_number(r, [&](auto v) {
            using T = decltype(v);
            T parsed{};
            // from_chars doesn't skip spaces, so `p` has to stand on the first character of a
            // number.
            const std::from_chars_result result = std::from_chars(p, end, parsed);
            ok = ok && result.ec == std::errc();
            // One step over the single space. After the last number this brings `p` to the end of
            // the text.
            p = result.ptr + 1;
            if constexpr (std::is_same_v<T, double>)
                sink.doubles.push_back(parsed);
            else if constexpr (std::is_same_v<T, float>)
                sink.floats.push_back(parsed);
            else
                sink.integers.push_back(parsed);
        });
    }
    return ok;
}

bool same_numbers(const number_sink& a, const number_sink& b) {
    // The sizes are compared first, so the loops below can use one index for both sides.
    if (a.integers != b.integers || a.doubles.size() != b.doubles.size() ||
        a.floats.size() != b.floats.size())
        return false;
    // Floating-point values are compared through same_bits() and not with ==, under which 0.0
    // equals -0.0 and a NaN differs from itself.
    for (std::size_t i = 0; i < a.doubles.size(); ++i)
        if (!same_bits(a.doubles[i], b.doubles[i])) return false;
    for (std::size_t i = 0; i < a.floats.size(); ++i)
        if (!same_bits(a.floats[i], b.floats[i])) return false;
    return true;
}

void reserve_numbers(number_sink& sink, std::size_t records) {
    // clear() keeps the capacity, so the reservations cost an allocation on the first run and none
    // on later runs of the same size.
    sink.integers.clear();
    sink.doubles.clear();
    sink.floats.clear();
    // Room for 20 integers per record: id, timestamp, flag and 16 samples make 19. The doubles are
    // the value and the two coordinates, the float is the ratio.
    sink.integers.reserve(records * 20);
    sink.doubles.reserve(records * 3);
    sink.floats.reserve(records);
}

// ---------------------------------------------------------------------------------------

std::streamsize write_pieces(std::wstreambuf& sb, const xml_document& doc) {
    std::size_t begin = 0;
    for (const std::size_t end : doc.piece_ends) {
        // One call per piece, so a save costs as many calls on the buffer as there are pieces.
        sb.sputn(doc.text.data() + begin, static_cast<std::streamsize>(end - begin));
        begin = end;
    }
    // `begin` has reached the end of the last piece, so this is the length of the text in wide
    // characters, not bytes.
    return static_cast<std::streamsize>(begin);
}

bool read_pieces(std::wstreambuf& sb, const xml_document& doc, std::wstring& out) {
    // Sized once for the whole text; later runs find the length already right and just overwrite
    // it.
    out.resize(doc.text.size());
    std::size_t begin = 0;
    for (const std::size_t end : doc.piece_ends) {
        // The lengths come from the document in memory and not from the stream, so a load makes
        // the same calls as the save and parses nothing.
        const auto n = static_cast<std::streamsize>(end - begin);
        if (sb.sgetn(&out[begin], n) != n) return false;
        begin = end;
    }
    return true;
}

// Inputs, expected results and output buffers for the cases below, which hold it through a shared
// pointer. Several cases use the same member, such as `loaded`, `source` and `xml_out`, so they
// must run one after another, and a result has to be checked before the next load replaces it.
struct shared_state {
    std::vector<wchar_t> image;
    std::size_t image_bytes = 0;
    std::vector<char> raw_out;
    std::vector<wchar_t> wide_out;
    std::vector<record> loaded;
    xml_document xml;
    std::size_t xml_bytes = 0;
    std::wstring xml_out;
    std::wstring wide_numbers;
    std::vector<char> narrow_numbers;
    std::size_t narrow_length = 0;
    number_sink expected_numbers;
    number_sink parsed_numbers;
    std::unique_ptr<std::wstringstream> source;  // the in-memory loads read this one
};

}  // namespace

void add_ceiling_cases(std::vector<bench_case>& cases, const context& ctx) {
    auto st = std::make_shared<shared_state>();
    const std::vector<record>& records = *ctx.records;
    // The inputs are built once while the cases are registered, so this work isn't part of any
    // run.
    st->image = binary_image(records);
    st->image_bytes = st->image.size() * unit;
    // The output buffers get their full size in advance, so the memcpy and bulk cases don't
    // allocate.
    st->raw_out.assign(st->image_bytes, 0);
    st->wide_out.assign(st->image.size(), 0);
    st->xml = make_xml_document(records);
    st->xml_bytes = utf8_size(st->xml.text);
    st->expected_numbers = numbers_of(records);

    const std::string binary_path = ctx.path("ceiling.bin");
    const std::string fwrite_path = ctx.path("ceiling_fwrite.bin");
    const std::string xml_path = ctx.path("ceiling.xml");
    // The closures copy this pointer and leave the records where they are, so these have to live
    // as long as the cases do.
    const std::vector<record>* recs = ctx.records;

    // Puts one case together and marks it as a ceiling. The functions left out stay empty, which
    // means a case without a check or without a reset.
    auto add = [&cases](std::string system, direction dir, std::vector<family> reference_for,
                        std::function<std::size_t()> run, std::function<bool()> verify = {},
                        std::function<void()> reset = {}, std::string note = {}) {
        bench_case c;
        c.system = std::move(system);
        c.dir = dir;
        c.kind = role::ceiling;
        c.reference_for = std::move(reference_for);
        c.run = std::move(run);
        c.verify = std::move(verify);
        c.reset = std::move(reset);
        c.note = std::move(note);
        cases.push_back(std::move(c));
    };
    auto verify_loaded = [st, recs] { return same_records(st->loaded, *recs); };
    // Frees the memory as well as the records, which clear() wouldn't do, so the load that follows
    // pays for its own allocations.
    auto clear_loaded = [st] { std::vector<record>().swap(st->loaded); };

    // memcpy of the binary image, both ways the same.
    add("memcpy", direction::save, {}, [st] {
        std::memcpy(st->raw_out.data(), st->image.data(), st->image_bytes);
        return st->image_bytes;
    });
    add("memcpy", direction::load, {}, [st] {
        // Copies back over the image that other cases read and compare with. The image stays the
        // same as long as the save has filled `raw_out` before, since that buffer starts as zeros.
        std::memcpy(st->image.data(), st->raw_out.data(), st->image_bytes);
        return st->image_bytes;
    });

    // stdio: one fwrite, one fread.
    add("fwrite/fread", direction::save, {}, [st, fwrite_path] {
        std::FILE* f = std::fopen(fwrite_path.c_str(), "wb");
        if (f == nullptr) throw std::runtime_error("cannot open " + fwrite_path);
        const std::size_t n = std::fwrite(st->image.data(), 1, st->image_bytes, f);
        std::fclose(f);
        // Returns what fwrite reported, so a short write shows up as a smaller number of bytes.
        return n;
    });
    add(
        "fwrite/fread", direction::load, {},
        [st, fwrite_path] {
            std::FILE* f = std::fopen(fwrite_path.c_str(), "rb");
            if (f == nullptr) throw std::runtime_error("cannot open " + fwrite_path);
            // Reads into `raw_out` and leaves the image alone, so the check has the original to
            // compare with.
            const std::size_t n = std::fread(st->raw_out.data(), 1, st->image_bytes, f);
            std::fclose(f);
            return n;
        },
        [st] { return std::memcmp(st->raw_out.data(), st->image.data(), st->image_bytes) == 0; });

    // Wide file streams with a facet, one sputn / sgetn per field, building the records on
    // the way back; and one bulk call for the whole image.
    struct facet_row {
        const char* name;
        facet_kind kind;
        std::vector<family> reference_for;
    };
    const facet_row facet_rows[] = {
        {"wofstream pass-through, per field", facet_kind::passthrough, {}},
        {"wofstream codecvt_null, per field", facet_kind::library_codecvt_null, {}},
    };
    for (const facet_row& row : facet_rows) {
        // A copy for the closures, since the row no longer exists when they run.
        const facet_kind kind = row.kind;
        add(row.name, direction::save, row.reference_for, [recs, binary_path, kind] {
            std::wofstream os;
            // The locale is set before the file is opened, so the facet is in place for the first
            // character.
            os.imbue(make_locale(kind));
            os.open(binary_path, std::ios::binary | std::ios::trunc);
            // Goes to the stream buffer directly and so leaves out the formatting layer and its
            // per-call checks.
            put_all(*os.rdbuf(), *recs);
            // Closing flushes the buffer. Asked for earlier, the file size would miss the
            // characters still held in memory.
            os.close();
            return file_size(binary_path);
        });
        add(
            row.name, direction::load, row.reference_for,
            [st, binary_path, kind] {
                std::wifstream is;
                is.imbue(make_locale(kind));
                is.open(binary_path, std::ios::binary);
                // A false result means that the data ended early or that a length was over the
                // limit; both end the run with an exception.
                if (!get_all(*is.rdbuf(), st->loaded)) throw std::runtime_error("short read");
                return file_size(binary_path);
            },
            verify_loaded, clear_loaded);
    }
    add("wofstream pass-through, bulk", direction::save, {}, [st, binary_path] {
        std::wofstream os;
        os.imbue(make_locale(facet_kind::passthrough));
        os.open(binary_path, std::ios::binary | std::ios::trunc);
        // The count is in wide characters. The whole image goes out in one call, which leaves the
        // conversion as the main cost beside the file itself.
        os.rdbuf()->sputn(st->image.data(), static_cast<std::streamsize>(st->image.size()));
        os.close();
        return file_size(binary_path);
    });
    add(
        "wofstream pass-through, bulk", direction::load, {},
        [st, binary_path] {
            std::wifstream is;
            is.imbue(make_locale(facet_kind::passthrough));
            is.open(binary_path, std::ios::binary);
            // `wide_out` has the length of the image, so a file that is too short gives fewer
            // characters and throws.
            const auto n = static_cast<std::streamsize>(st->wide_out.size());
            if (is.rdbuf()->sgetn(st->wide_out.data(), n) != n)
                throw std::runtime_error("short read");
            return file_size(binary_path);
        },
        [st] { return st->wide_out == st->image; });

    // The same per-field layout on a std::wstringstream, which converts nothing.
    add("wstringstream, per field", direction::save, {family::binary_memory}, [recs] {
        std::wstringstream ss;
        put_all(*ss.rdbuf(), *recs);
        // The write position is the number of wide characters written. Asking for it avoids the
        // copy of the whole content that str() would make.
        return static_cast<std::size_t>(ss.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::out)) *
               unit;
    });
    {
        // Lives beside the shared state, since just the two closures of this load case need it.
        auto source = std::make_shared<std::wstring>();
        {
            std::wstringbuf sb;
            put_all(sb, records);
            *source = sb.str();
        }
        add(
            "wstringstream, per field", direction::load, {family::binary_memory},
            [st, source] {
                // Uses up the stream, so each run needs the new one made by the reset; before the
                // first reset the pointer is null.
                if (!get_all(*st->source->rdbuf(), st->loaded))
                    throw std::runtime_error("short read");
                return source->size() * unit;
            },
            verify_loaded,
            [st, source] {
                std::vector<record>().swap(st->loaded);
                // Building the stream copies the text. Doing that in the reset keeps the copy out
                // of the run.
                st->source = std::make_unique<std::wstringstream>(*source);
            });
    }

    // The XML document through a wide file stream and a minimal UTF-8 facet.
    add("wofstream UTF-8, per field", direction::save, {}, [st, xml_path] {
        std::wofstream os;
        os.imbue(make_locale(facet_kind::utf8));
        os.open(xml_path, std::ios::binary | std::ios::trunc);
        write_pieces(*os.rdbuf(), st->xml);
        os.close();
        return file_size(xml_path);
    });
    add(
        "wofstream UTF-8, per field", direction::load, {},
        [st, xml_path] {
            std::wifstream is;
            is.imbue(make_locale(facet_kind::utf8));
            is.open(xml_path, std::ios::binary);
            if (!read_pieces(*is.rdbuf(), st->xml, st->xml_out))
                throw std::runtime_error("short read");
            // The size computed in advance from the text, which equals the size of the file, so
            // this load doesn't have to ask the file system.
            return st->xml_bytes;
        },
        [st] { return st->xml_out == st->xml.text; });
    add("wofstream UTF-8, bulk", direction::save, {}, [st, xml_path] {
        std::wofstream os;
        os.imbue(make_locale(facet_kind::utf8));
        os.open(xml_path, std::ios::binary | std::ios::trunc);
        os.rdbuf()->sputn(st->xml.text.data(), static_cast<std::streamsize>(st->xml.text.size()));
        os.close();
        return file_size(xml_path);
    });
    add(
        "wofstream UTF-8, bulk", direction::load, {},
        [st, xml_path] {
            std::wifstream is;
            is.imbue(make_locale(facet_kind::utf8));
            is.open(xml_path, std::ios::binary);
            // The text is sized in wide characters, fewer than the octets in the file wherever a
            // character takes more than one.
            st->xml_out.resize(st->xml.text.size());
            const auto n = static_cast<std::streamsize>(st->xml_out.size());
            if (is.rdbuf()->sgetn(&st->xml_out[0], n) != n) throw std::runtime_error("short read");
            return st->xml_bytes;
        },
        [st] { return st->xml_out == st->xml.text; });
    add("wstringstream XML, per field", direction::save, {family::xml_memory}, [st] {
        std::wstringstream ss;
        // A string stream stores wide characters as they are, so the size is their number times
        // their width and not the UTF-8 size.
        return static_cast<std::size_t>(write_pieces(*ss.rdbuf(), st->xml)) * unit;
    });
    add(
        "wstringstream XML, per field", direction::load, {family::xml_memory},
        [st] {
            // Reads from the stream that the reset of this case builds from the XML text. `source`
            // is shared with the binary load above, so the right content depends on that reset.
            if (!read_pieces(*st->source->rdbuf(), st->xml, st->xml_out))
                throw std::runtime_error("short read");
            return st->xml.text.size() * unit;
        },
        [st] { return st->xml_out == st->xml.text; },
        [st] { st->source = std::make_unique<std::wstringstream>(st->xml.text); });

    // The numbers alone: formatted wide insertion and extraction against to_chars and
    // from_chars. Bytes here are characters.
    const std::string chars_note = "bytes = characters of the numbers";
    add(
        "numbers: wostream <<", direction::save, {},
        [st, recs] {
            std::wostringstream os;
            format_wide(os, *recs);
            // Keeps the text for the parsing case below. The copy made by str() belongs to the
            // run.
            st->wide_numbers = os.str();
            return st->wide_numbers.size();
        },
        {}, {}, chars_note);
    {
        // Formats once at registration, so the parsing case has its text even if the case above
        // hasn't run.
        std::wostringstream os;
        format_wide(os, records);
        st->wide_numbers = os.str();
    }
    add(
        "numbers: wistream >>", direction::load, {},
        [st, recs] {
            std::wistringstream is(st->wide_numbers);
            is.imbue(std::locale::classic());
            // Empties the result of the previous run; otherwise the numbers would pile up and the
            // comparison would fail.
            reserve_numbers(st->parsed_numbers, recs->size());
            if (!parse_wide(is, *recs, st->parsed_numbers)) throw std::runtime_error("bad text");
            return st->wide_numbers.size();
        },
        [st] { return same_numbers(st->parsed_numbers, st->expected_numbers); }, {}, chars_note);
    // 23 numbers at 32 characters are 736 per record, plus 64 at the end; 100 records get 73,664.
    // A number takes at most 24 characters and its space, so to_chars doesn't run out of room.
    st->narrow_numbers.assign(records.size() * numbers_per_record * 32 + 64, 0);
    add(
        "numbers: to_chars", direction::save, {family::text_memory},
        [st, recs] {
            st->narrow_length = format_narrow(st->narrow_numbers, *recs);
            return st->narrow_length;
        },
        {}, {}, chars_note);
    // Fills the buffer and sets the length at registration, so the parsing case below doesn't
    // depend on a run of the one above.
    st->narrow_length = format_narrow(st->narrow_numbers, records);
    add(
        "numbers: from_chars", direction::load, {family::text_memory},
        [st, recs] {
            reserve_numbers(st->parsed_numbers, recs->size());
            const char* begin = st->narrow_numbers.data();
            // The end is the length of the text and not of the buffer, whose remaining part is
            // zeros.
            if (!parse_narrow(begin, begin + st->narrow_length, *recs, st->parsed_numbers))
                throw std::runtime_error("bad text");
            return st->narrow_length;
        },
        [st] { return same_numbers(st->parsed_numbers, st->expected_numbers); }, {}, chars_note);
}

}  // namespace kelvo_bench
