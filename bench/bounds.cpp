// The ceilings that bound each format: hand-written code that writes exactly the bytes our
// archive writes, into an own buffer and then one fwrite, and that reads exactly those bytes
// back with one fread. Each save row checks its file against our archive's, each load row
// reads our archive's file and checks the records it gives back.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace kelvo_bench {
namespace {

// ---- files -------------------------------------------------------------------------------

void write_file(const std::string& path, const void* data, std::size_t size) {
    // Mode "wb" cuts an existing file to nothing, so a repeated run leaves just its own bytes.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot open " + path);
    const std::size_t n = std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Checked after the close, so the handle is already released when this throws.
    if (n != size) throw std::runtime_error("short write to " + path);
}

void read_file(const std::string& path, std::vector<char>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot open " + path);
    // The size comes from seeking to the end. The second seek takes the position back to the
    // start, without which fread would find nothing to read.
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // The vector keeps its capacity between calls, so a repeated load of the same file reuses the
    // buffer and doesn't allocate again.
    out.resize(static_cast<std::size_t>(size));
    const std::size_t n = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    if (n != out.size()) throw std::runtime_error("short read from " + path);
}

// Compares whole contents, so a difference in length counts too. A file that can't be opened
// throws and doesn't give false.
bool same_files(const std::string& a, const std::string& b) {
    std::vector<char> x, y;
    read_file(a, x);
    read_file(b, y);
    return x == y;
}

// ---- binary --------------------------------------------------------------------------------

constexpr char signature[] = "kelvo_serialization";
// sizeof counts the closing zero of the literal as well: 20 - 1 = 19 characters. The binary and
// the text format both store this number before the signature itself.
constexpr std::size_t signature_length = sizeof signature - 1;

// Appends to a vector in whole 4-byte units, so a vector that starts empty keeps a size that is a
// multiple of 4. The vector is borrowed and must outlive the packer.
class packer {
public:
    explicit packer(std::vector<char>& out) : out_(out) {}
    template <class T>
    void value(const T& t) {  // whole units, zero-padded
        // Rounds up to whole units: a 1-byte flag takes (1 + 3) / 4 = 1 unit, a double (8 + 3) / 4
        // = 2.
        constexpr std::size_t units = (sizeof(T) + 3) / 4;
        char* p = grow(units * 4);
        // Clears the part of the value that doesn't fill a unit. For a 1-byte flag that is 4 bytes
        // from offset 0, for an 8-byte value 0 bytes from offset 8. The copy then overwrites the
        // bytes that belong to the value.
        std::memset(p + sizeof(T) / 4 * 4, 0, units * 4 - sizeof(T) / 4 * 4);
        std::memcpy(p, &t, sizeof(T));
    }
    void bytes(const void* data, std::size_t n) {
        const std::size_t units = (n + 3) / 4;
        char* p = grow(units * 4);
        // Zeroes the last unit before the copy, so the padding has a fixed value: 19 signature
        // bytes take 5 units and leave one zero byte. With no data there is no last unit, and
        // units - 1 would wrap around, hence the test.
        if (units != 0) std::memset(p + (units - 1) * 4, 0, 4);
        std::memcpy(p, data, n);
    }
    void unit(std::uint32_t u) { value(u); }

private:
    // Returns the start of the new space. The pointer holds only until the next call, because
    // resize() may move the storage.
    char* grow(std::size_t n) {
        const std::size_t at = out_.size();
        out_.resize(at + n);
        return out_.data() + at;
    }
    std::vector<char>& out_;
};

// The order of the calls is the file layout, and unpack_binary() reads it back in the same order,
// so a change to one needs the same change in the other.
void pack_binary(const std::vector<record>& records, std::vector<char>& out) {
    out.clear();
    packer p(out);
    // The part before the first record is 60 bytes: 8 for the length, 20 for the padded signature,
    // 24 for six header units and 8 for the record count.
    p.value(std::uint64_t{signature_length});
    p.bytes(signature, signature_length);
    for (const std::uint32_t u : {1u, 4u, 8u, 4u, 8u, 1u})  // version, sizes, byte-order probe
        p.unit(u);
    p.value(std::uint64_t{records.size()});
    bool first = true;
    for (const record& r : records) {
        // The literal consists of zero bytes, so its length has to be passed along; strlen would
        // see an empty string. The block stands before the first record and isn't repeated for
        // later ones.
        if (first) p.bytes("\0\0\0\0\0\0\0\0\0\0\0\0", 12);  // class 0, tracking 0, version 0
        p.value(r.id);
        p.value(r.timestamp);
        p.value(r.value);
        p.value(r.ratio);
        p.value(r.flag);
        p.value(std::uint64_t{r.name.size()});
        p.bytes(r.name.data(), r.name.size());
        p.value(std::uint64_t{r.label.size()});
        // The stored length counts characters, while the copy needs bytes, so the two lines use
        // different sizes for the same label.
        p.bytes(r.label.data(), r.label.size() * sizeof(wchar_t));
        p.value(std::uint64_t{r.samples.size()});
        p.bytes(r.samples.data(), r.samples.size() * sizeof(std::int32_t));
        // The second class block sits inside the first record, directly before its position, which
        // is where the class of the position is met for the first time.
        if (first) p.bytes("\1\0\0\0\0\0\0\0\0\0\0\0", 12);  // class 1, tracking 0, version 0
        p.value(r.position.x);
        p.value(r.position.y);
        // Cleared at the end of the pass, because both class blocks of the first record test it.
        first = false;
    }
}

// A cursor over memory that it doesn't own. Each read goes through take(), which checks the
// remaining length before it moves, so a file that ends early throws instead of being read past
// its end.
class unpacker {
public:
    unpacker(const char* p, const char* end) : p_(p), end_(end) {}
    template <class T>
    T value() {
        T t{};
        // Takes the padded size but copies just the size of the type, which skips the padding: a
        // 1-byte value moves the cursor by 4.
        std::memcpy(&t, take((sizeof(T) + 3) / 4 * 4), sizeof(T));
        return t;
    }
    // Returns a pointer into the input, not a copy. It stays valid as long as the input vector
    // isn't changed.
    const char* bytes(std::size_t n) { return take((n + 3) / 4 * 4); }
    void expect(const void* data, std::size_t n) {
        // Uses `n` without rounding, so it has to be a multiple of 4 to keep the cursor on a unit
        // boundary. Both class blocks are 12 bytes.
        if (std::memcmp(take(n), data, n) != 0) throw std::runtime_error("unexpected bytes");
    }
    bool at_end() const { return p_ == end_; }

private:
    const char* take(std::size_t n) {
        // Compares the remaining length with `n` and so doesn't form a pointer beyond the end of
        // the buffer.
        if (static_cast<std::size_t>(end_ - p_) < n) throw std::runtime_error("cut off");
        const char* at = p_;
        p_ += n;
        return at;
    }
    const char* p_;
    const char* end_;
};

void unpack_binary(const std::vector<char>& in, std::vector<record>& records) {
    unpacker u(in.data(), in.data() + in.size());
    if (u.value<std::uint64_t>() != signature_length) throw std::runtime_error("signature");
    if (std::memcmp(u.bytes(signature_length), signature, signature_length) != 0)
        throw std::runtime_error("signature");
    // The same six numbers as in pack_binary(); a file with any other value is refused before a
    // record is built.
    for (const std::uint32_t expected : {1u, 4u, 8u, 4u, 8u, 1u})
        if (u.value<std::uint32_t>() != expected) throw std::runtime_error("header");
    const auto count = u.value<std::uint64_t>();
    records.clear();
    // The count comes from the file, so the reservation is capped by the size of the file. A
    // record takes at least 68 bytes even with empty strings and samples, so size / 64 still
    // covers every record of a correct file.
    records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.size() / 64)));
    for (std::uint64_t i = 0; i != count; ++i) {
        if (i == 0) u.expect("\0\0\0\0\0\0\0\0\0\0\0\0", 12);
        // The record is created in the vector and filled in place, so after an exception the
        // vector still holds the records read so far and a partly filled one.
        record& r = records.emplace_back();
        r.id = u.value<std::int32_t>();
        r.timestamp = u.value<std::int64_t>();
        r.value = u.value<double>();
        r.ratio = u.value<float>();
        // Read as a byte and compared, because copying a byte other than 0 or 1 into a bool would
        // give an invalid value.
        r.flag = u.value<unsigned char>() != 0;
        const auto name_length = static_cast<std::size_t>(u.value<std::uint64_t>());
        // Checks the length against the rest of the input before the string is assigned, so a
        // length that is too large throws without an allocation of that size.
        const char* name = u.bytes(name_length);
        r.name.assign(name, name_length);
        const auto label_length = static_cast<std::size_t>(u.value<std::uint64_t>());
        const char* label = u.bytes(label_length * sizeof(wchar_t));
        r.label.resize(label_length);
        // With a length of zero, element 0 of the string is its closing zero, so the address is
        // valid and nothing is copied.
        std::memcpy(&r.label[0], label, label_length * sizeof(wchar_t));
        const auto samples = static_cast<std::size_t>(u.value<std::uint64_t>());
        const char* data = u.bytes(samples * sizeof(std::int32_t));
        r.samples.resize(samples);
        std::memcpy(r.samples.data(), data, samples * sizeof(std::int32_t));
        if (i == 0) u.expect("\1\0\0\0\0\0\0\0\0\0\0\0", 12);
        r.position.x = u.value<double>();
        r.position.y = u.value<double>();
    }
    // The last record has to end exactly where the buffer ends; bytes left over mean that the
    // reader and the layout disagree.
    if (!u.at_end()) throw std::runtime_error("trailing bytes");
}

// ---- text ------------------------------------------------------------------------------------

class text_writer {
public:
    explicit text_writer(std::vector<wchar_t>& out) : out_(out) {}
    template <class T>
    void number(T t) {
        // 32 characters are enough for each type used: a double with 17 digits, sign, point and
        // exponent takes at most 24, a 64-bit integer at most 20.
        char text[32];
        std::to_chars_result r{};
        // 17 significant digits bring a double back exactly, and 9 do the same for a float: 0.1 is
        // written as 0.10000000000000001 and 0.1f as 0.100000001. Widening the float to double is
        // exact and doesn't change the digits.
        if constexpr (std::is_same_v<T, double>)
            r = std::to_chars(text, text + sizeof text, t, std::chars_format::general, 17);
        else if constexpr (std::is_same_v<T, float>)
            r = std::to_chars(text, text + sizeof text, static_cast<double>(t),
                              std::chars_format::general, 9);
        else
            r = std::to_chars(text, text + sizeof text, t);
        widen(text, r.ptr);
    }
    void space() { out_.push_back(L' '); }
    void narrow(const std::string& s) { widen(s.data(), s.data() + s.size()); }
    void wide(const std::wstring& s) { out_.insert(out_.end(), s.begin(), s.end()); }

private:
    // Goes through unsigned char, because a plain char can be negative: byte 0xE9 must become 0xE9
    // and not a sign-extended value.
    void widen(const char* first, const char* last) {
        for (; first != last; ++first)
            out_.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*first)));
    }
    std::vector<wchar_t>& out_;
};

// A single space goes before every token except the first, and none follows the last. A string
// stands as length, space and characters, so an empty one leaves two spaces in a row: "0", a
// space, nothing, and then the space of the next token.
void write_text(const std::vector<record>& records, std::vector<wchar_t>& out) {
    out.clear();
    text_writer w(out);
    w.number(signature_length);
    w.space();
    // The array turns into a std::string up to its closing zero, which gives the 19 characters
    // announced by the number before it.
    w.narrow(signature);
    w.space();
    w.number(1);
    w.space();
    w.number(records.size());
    bool first = true;
    for (const record& r : records) {
        if (first) w.narrow(" 0 0 0");
        w.space();
        w.number(r.id);
        w.space();
        w.number(r.timestamp);
        w.space();
        w.number(r.value);
        w.space();
        w.number(r.ratio);
        w.space();
        // to_chars has no form for bool, so the flag goes out as 0 or 1.
        w.number(static_cast<int>(r.flag));
        w.space();
        w.number(r.name.size());
        w.space();
        w.narrow(r.name);
        w.space();
        w.number(r.label.size());
        w.space();
        w.wide(r.label);
        w.space();
        w.number(r.samples.size());
        for (const std::int32_t s : r.samples) {
            w.space();
            w.number(s);
        }
        // Stands between the samples and the position of the first record, at the same place as
        // the second class block of the binary layout.
        if (first) w.narrow(" 1 0 0");
        w.space();
        w.number(r.position.x);
        w.space();
        w.number(r.position.y);
        first = false;
    }
}

// Walks the text token by token. number() takes the separator before a token and the token itself,
// chars() takes the separator and a known number of characters, so strings may contain spaces.
class text_reader {
public:
    text_reader(const wchar_t* p, const wchar_t* end) : p_(p), end_(end) {}
    template <class T>
    T number() {
        // At the end of the text this returns without moving. The token is then empty, from_chars
        // refuses it, and the error is "not a number".
        skip_space();
        char text[40];
        std::size_t n = 0;
        while (p_ != end_ && *p_ != L' ' && n < sizeof text) {
            // Narrowing would keep just the low byte and could turn another character into a
            // digit: 0x0131 would become 0x31, which is '1'.
            if (*p_ > 0x7F) throw std::runtime_error("not a number");
            text[n++] = static_cast<char>(*p_++);
        }
        T t{};
        const auto r = std::from_chars(text, text + n, t);
        // The whole token has to be used. For "12x" the parse stops at the 'x', so it is refused
        // and not read as 12.
        if (r.ec != std::errc() || r.ptr != text + n) throw std::runtime_error("not a number");
        return t;
    }
    // A string of `n` characters after its one separator.
    const wchar_t* chars(std::size_t n) {
        // The test for the end comes first, so the subtraction of 1 for the separator can't go
        // below zero.
        if (p_ == end_ || *p_ != L' ' || static_cast<std::size_t>(end_ - p_ - 1) < n)
            throw std::runtime_error("cut off");
        // Steps over exactly one separator. Any further space belongs to the string itself.
        const wchar_t* at = p_ + 1;
        p_ = at + n;
        return at;
    }
    bool at_end() const { return p_ == end_; }

private:
    void skip_space() {
        // The first token has no space before it, and `started_` allows that once. After it, a
        // token that doesn't begin with a space is an error.
        if (p_ == end_ || (*p_ != L' ' && !started_)) {
            started_ = true;
            return;
        }
        if (*p_ != L' ') throw std::runtime_error("no separator");
        ++p_;
    }
    const wchar_t* p_;
    const wchar_t* end_;
    bool started_ = false;
};

void read_text(const std::vector<char>& bytes, std::vector<wchar_t>& units,
               std::vector<record>& records) {
    units.resize(bytes.size() / sizeof(wchar_t));
    // The file holds the raw storage of wide characters. Copying it into a vector of wchar_t gives
    // the parser properly typed and aligned elements.
    std::memcpy(units.data(), bytes.data(), units.size() * sizeof(wchar_t));
    text_reader t(units.data(), units.data() + units.size());
    // The operands of || run from left to right, and each one moves the reader, so their order is
    // the order of the header: length, signature, version.
    if (t.number<std::size_t>() != signature_length ||
        std::wmemcmp(t.chars(signature_length), L"kelvo_serialization", signature_length) != 0 ||
        t.number<unsigned>() != 1)
        throw std::runtime_error("header");
    const auto count = t.number<std::size_t>();
    records.clear();
    // Just a first guess. A short record can take fewer than 64 characters, and the vector then
    // grows on its own.
    records.reserve(std::min(count, units.size() / 64));
    for (std::size_t i = 0; i != count; ++i) {
        if (i == 0 && (t.number<int>() != 0 || t.number<int>() != 0 || t.number<int>() != 0))
            throw std::runtime_error("preamble");
        record& r = records.emplace_back();
        r.id = t.number<std::int32_t>();
        r.timestamp = t.number<std::int64_t>();
        r.value = t.number<double>();
        r.ratio = t.number<float>();
        r.flag = t.number<int>() != 0;
        const auto name_length = t.number<std::size_t>();
        const wchar_t* name = t.chars(name_length);
        r.name.resize(name_length);
        // Reverses widen(): each character of the name holds one byte of the original string.
        for (std::size_t k = 0; k != name_length; ++k)
            r.name[k] = static_cast<char>(name[k]);
        const auto label_length = t.number<std::size_t>();
        r.label.assign(t.chars(label_length), label_length);
        const auto samples = t.number<std::size_t>();
        r.samples.resize(samples);
        for (std::int32_t& s : r.samples)
            s = t.number<std::int32_t>();
        if (i == 0 && (t.number<int>() != 1 || t.number<int>() != 0 || t.number<int>() != 0))
            throw std::runtime_error("preamble");
        r.position.x = t.number<double>();
        r.position.y = t.number<double>();
    }
    // A correct file has no space or newline after the last number, so anything left is an error.
    if (!t.at_end()) throw std::runtime_error("trailing text");
}

// ---- XML -------------------------------------------------------------------------------------

constexpr char xml_header[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!DOCTYPE kelvo_serialization>\n"
    "<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";
constexpr char xml_trailer[] = "</kelvo_serialization>\n";
// The leading space lets the text follow the tag name directly. Writer and reader share these two
// constants, so the tags of the first item and the first position match byte for byte.
constexpr char first_item_attributes[] = " class_id=\"0\" tracking_level=\"0\" version=\"0\"";
constexpr char first_point_attributes[] = " class_id=\"1\" tracking_level=\"0\" version=\"0\"";

// Appends to a borrowed string. The caller gives the depth as a number of tabs and has to close
// what it opens; nothing tracks the nesting.
class xml_writer {
public:
    explicit xml_writer(std::string& out) : out_(out) {}
    void raw(const char* s, std::size_t n) { out_.append(s, n); }
    void raw(const char* s) { out_.append(s); }
    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }
    // For elements that hold other elements: the tag ends its line. Values use open_inline() and
    // keep their start tag, text and end tag on one line.
    void start(int depth, const char* name, const char* attributes = "") {
        indent(depth);
        out_ += '<';
        out_ += name;
        out_ += attributes;
        out_ += ">\n";
    }
    void end(int depth, const char* name) {
        indent(depth);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    template <class T>
    void element(int depth, const char* name, T t) {
        open_inline(depth, name);
        char text[32];
        std::to_chars_result r{};
        // The same digits as in text_writer, 17 for double and 9 for float, so the values survive
        // the way through text.
        if constexpr (std::is_same_v<T, double>)
            r = std::to_chars(text, text + sizeof text, t, std::chars_format::general, 17);
        else if constexpr (std::is_same_v<T, float>)
            r = std::to_chars(text, text + sizeof text, static_cast<double>(t),
                              std::chars_format::general, 9);
        else
            r = std::to_chars(text, text + sizeof text, t);
        out_.append(text, r.ptr);
        close_inline(name);
    }
    // The text goes in without escaping, so it must not contain '<' or '&'. The reader ends a text
    // at the first '<' and refuses '&'.
    void text_element(int depth, const char* name, const std::string& utf8) {
        open_inline(depth, name);
        out_ += utf8;
        close_inline(name);
    }
    void wide_element(int depth, const char* name, const std::wstring& wide) {
        open_inline(depth, name);
        for (const wchar_t wc : wide) {
            const auto c = static_cast<std::uint32_t>(wc);
            // One octet up to 0x7F, two up to 0x7FF. For U+00E9, c >> 6 is 3 and the low six bits
            // are 0x29, which gives C3 A9.
            if (c < 0x80) {
                out_ += static_cast<char>(c);
            } else if (c < 0x800) {
                out_ += static_cast<char>(0xC0 | (c >> 6));
                out_ += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // Three octets carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
                out_ += static_cast<char>(0xE0 | (c >> 12));
                out_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out_ += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                // Four octets carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
                out_ += static_cast<char>(0xF0 | (c >> 18));
                out_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out_ += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        close_inline(name);
    }

private:
    void open_inline(int depth, const char* name) {
        indent(depth);
        out_ += '<';
        out_ += name;
        out_ += '>';
    }
    void close_inline(const char* name) {
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    std::string& out_;
};

// Must stay in step with read_xml(), which checks the name of every tag in this order. An id of 7
// comes out as two tabs, <id>7</id> and a newline.
void write_xml(const std::vector<record>& records, std::string& out) {
    out.clear();
    xml_writer w(out);
    w.raw(xml_header);
    w.start(0, "records");
    w.element(1, "count", records.size());
    bool first = true;
    for (const record& r : records) {
        w.start(1, "item", first ? first_item_attributes : "");
        w.element(2, "id", r.id);
        w.element(2, "timestamp", r.timestamp);
        w.element(2, "value", r.value);
        w.element(2, "ratio", r.ratio);
        w.element(2, "flag", static_cast<int>(r.flag));
        w.text_element(2, "name", r.name);
        w.wide_element(2, "label", r.label);
        w.start(2, "samples");
        // The number of samples is an element of its own inside <samples>, one level deeper, so
        // the reader knows it before the first item.
        w.element(3, "count", r.samples.size());
        for (const std::int32_t s : r.samples)
            w.element(3, "item", s);
        w.end(2, "samples");
        w.start(2, "position", first ? first_point_attributes : "");
        w.element(3, "x", r.position.x);
        w.element(3, "y", r.position.y);
        w.end(2, "position");
        w.end(1, "item");
        first = false;
    }
    w.end(0, "records");
    w.raw(xml_trailer);
}

// Reads the document element by element, checking every tag's name (and the first item's
// and point's attributes); text holds no references in this workload, and any '&' is refused.
class xml_reader {
public:
    xml_reader(const char* p, const char* end) : p_(p), end_(end) {}
    void expect(const char* s, std::size_t n) {
        // The length is tested first, so memcmp doesn't read past the end of the document.
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, s, n) != 0)
            throw std::runtime_error("unexpected XML");
        p_ += n;
    }
    void expect(const char* s) { expect(s, std::strlen(s)); }
    void start(const char* name, const char* attributes = "") {
        // Skips the layout before the tag but nothing after it, so text() called next sees the
        // content from its first character.
        skip_space();
        expect("<", 1);
        expect(name);
        // Compared byte for byte: the same attributes in another order or with other spacing are
        // refused.
        expect(attributes);
        expect(">", 1);
    }
    void end(const char* name) {
        skip_space();
        expect("</", 2);
        expect(name);
        expect(">", 1);
    }
    // The text up to the next '<'.
    std::pair<const char*, const char*> text() {
        const char* at = p_;
        const void* lt = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
        if (lt == nullptr) throw std::runtime_error("cut off");
        // Leaves the cursor on the '<', where end() expects the closing tag.
        p_ = static_cast<const char*>(lt);
        // Searches just the text found, not the rest of the document.
        if (std::memchr(at, '&', static_cast<std::size_t>(p_ - at)) != nullptr)
            throw std::runtime_error("a reference");
        return {at, p_};
    }
    template <class T>
    T element(const char* name) {
        start(name);
        const auto [first, last] = text();
        T t{};
        const auto r = std::from_chars(first, last, t);
        // The number has to fill the whole element. A space or newline around it makes the parse
        // fail or stop early, and both are refused.
        if (r.ec != std::errc() || r.ptr != last) throw std::runtime_error("not a number");
        end(name);
        return t;
    }
    // Newlines and tabs are what the writer uses for layout. A space isn't skipped, so one between
    // two tags is an error.
    void skip_space() {
        while (p_ != end_ && (*p_ == '\n' || *p_ == '\t'))
            ++p_;
    }
    bool at_end() const { return p_ == end_; }

private:
    const char* p_;
    const char* end_;
};

void read_xml(const std::vector<char>& bytes, std::vector<record>& records) {
    xml_reader x(bytes.data(), bytes.data() + bytes.size());
    // The size minus one leaves out the closing zero of the literal, which isn't in the file.
    x.expect(xml_header, sizeof xml_header - 1);
    x.start("records");
    const auto count = x.element<std::size_t>("count");
    records.clear();
    // Capped by the size of the file, as the count comes from it. The tags of one record alone
    // take more than 64 bytes, so the cap doesn't cut a correct count.
    records.reserve(std::min(count, bytes.size() / 64));
    for (std::size_t i = 0; i != count; ++i) {
        record& r = records.emplace_back();
        x.start("item", i == 0 ? first_item_attributes : "");
        r.id = x.element<std::int32_t>("id");
        r.timestamp = x.element<std::int64_t>("timestamp");
        r.value = x.element<double>("value");
        r.ratio = x.element<float>("ratio");
        r.flag = x.element<int>("flag") != 0;
        x.start("name");
        const auto [name_first, name_last] = x.text();
        // Copies the range, so the name doesn't depend on the buffer, which the next load
        // overwrites.
        r.name.assign(name_first, name_last);
        x.end("name");
        x.start("label");
        const auto [label_first, label_last] = x.text();
        r.label = from_utf8(std::string(label_first, label_last));
        x.end("label");
        x.start("samples");
        const auto samples = x.element<std::size_t>("count");
        // A count from the file can't make the vector longer than the file has bytes. An item
        // needs more than one byte, so with a count that large the loop runs out of items and
        // throws before it reaches the cap.
        r.samples.resize(std::min<std::size_t>(samples, bytes.size()));
        for (std::int32_t& s : r.samples)
            s = x.element<std::int32_t>("item");
        x.end("samples");
        x.start("position", i == 0 ? first_point_attributes : "");
        r.position.x = x.element<double>("x");
        r.position.y = x.element<double>("y");
        x.end("position");
        x.end("item");
    }
    x.end("records");
    // The newline after </records> is still unread, and the trailer is compared from its first
    // '<'.
    x.skip_space();
    x.expect(xml_trailer, sizeof xml_trailer - 1);
    if (!x.at_end()) throw std::runtime_error("trailing XML");
}

// Buffers shared by the save and load cases of the three formats. They keep their capacity from
// run to run, but two cases must not run at the same time, and `bytes` holds the output of a
// binary save as well as the input of each load.
struct bound_state {
    std::vector<char> bytes;
    std::string xml;
    std::vector<wchar_t> units;
    std::vector<record> loaded;
};

}  // namespace

void add_bound_cases(std::vector<bench_case>& cases, const context& ctx) {
    // The cases keep this pointer and not a copy, so the records must outlive them.
    const std::vector<record>* recs = ctx.records;
    // Each closure that uses the buffers holds a share, which keeps them alive after this function
    // has returned.
    auto st = std::make_shared<bound_state>();
    struct format_row {
        const char* system;
        ours_format format;
        family fam;
        const char* file;
    };
    const format_row rows[] = {
        {"bound binary: pack+fwrite, fread+unpack", ours_format::binary, family::binary_file,
         "bound.bin"},
        {"bound text: to_chars+fwrite, fread+parse", ours_format::text, family::text_file,
         "bound.txt"},
        {"bound XML: writer, tag-checking reader", ours_format::xml, family::xml_file, "bound.xml"},
    };
    for (const format_row& row : rows) {
        const std::string path = ctx.path(row.file);
        // Our archive writes to its own file beside the hand-written one, for example
        // bound.bin.kelvo beside bound.bin, so neither overwrites the other.
        const std::string reference = ctx.path(std::string(row.file) + ".kelvo");
        // Copied out of the row, because the table is gone by the time the cases run.
        const ours_format format = row.format;
        bench_case save;
        save.system = row.system;
        save.dir = direction::save;
        save.kind = role::ceiling;
        save.reference_for = {row.fam};
        // Each branch builds the whole file in memory, writes it in one call and returns its size
        // in bytes.
        save.run = [st, recs, path, format] {
            if (format == ours_format::binary) {
                pack_binary(*recs, st->bytes);
                write_file(path, st->bytes.data(), st->bytes.size());
                return st->bytes.size();
            }
            if (format == ours_format::xml) {
                write_xml(*recs, st->xml);
                write_file(path, st->xml.data(), st->xml.size());
                return st->xml.size();
            }
            write_text(*recs, st->units);
            // The vector counts wide characters and fwrite counts bytes, hence the factor in both
            // lines.
            write_file(path, st->units.data(), st->units.size() * sizeof(wchar_t));
            return st->units.size() * sizeof(wchar_t);
        };
        save.verify = [recs, path, reference, format] {
            // Writes the reference from the same records right before the comparison, so an older
            // file under that name can't decide the result.
            save_with_kelvo(format, *recs, reference);
            return same_files(path, reference);
        };
        cases.push_back(std::move(save));

        bench_case load;
        load.system = row.system;
        load.dir = direction::load;
        load.kind = role::ceiling;
        load.reference_for = {row.fam};
        load.reset = [st, recs, reference, format] {
            // Swapping with an empty vector gives the memory back, where clear() would keep it, so
            // the load that follows has to allocate its records again.
            std::vector<record>().swap(st->loaded);
            // A size of 0 stands for a missing file. Writing it at this point lets the load work
            // even if no save case has been verified before.
            if (file_size(reference) == 0) save_with_kelvo(format, *recs, reference);
        };
        load.run = [st, reference, format] {
            // Reads the file of our archive and not the one from the save case, so the load is
            // checked against real archive output.
            read_file(reference, st->bytes);
            if (format == ours_format::binary)
                unpack_binary(st->bytes, st->loaded);
            else if (format == ours_format::xml)
                read_xml(st->bytes, st->loaded);
            else
                read_text(st->bytes, st->units, st->loaded);
            return st->bytes.size();
        };
        load.verify = [st, recs] { return same_records(st->loaded, *recs); };
        cases.push_back(std::move(load));
    }
}

}  // namespace kelvo_bench
