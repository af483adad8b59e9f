/*
 * The output archive appends one string to a caller's vector for each item it records, and the
 * input archive walks such a vector from the front, one string per load. Bookkeeping tokens,
 * strings and raw bytes carry a prefix ending in a colon, while plain numbers are bare, so a load
 * that meets the wrong sort of item throws instead of misreading it. Both archives only refer to
 * the vector, which must outlive them. The two specializations at the end give each archive its
 * own serializer map.
 */
#ifndef KELVO_TESTS_SERIALIZATION_TEST_ARCHIVE_HPP
#define KELVO_TESTS_SERIALIZATION_TEST_ARCHIVE_HPP

// A pair of archives that keep every item as a line of text in a vector, so that tests can
// state exactly which tokens and values the serialization layer sends, and feed it any
// sequence on loading.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/archive_serializer_map.hpp>
#include <kelvo/archive/detail/common_iarchive.hpp>
#include <kelvo/archive/detail/common_oarchive.hpp>

namespace test_archive {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;

using items = std::vector<std::string>;

inline std::string number(long long v) {
    return std::to_string(v);
}
inline std::string number(unsigned long long v) {
    return std::to_string(v);
}
// Hexadecimal floating point keeps every bit of a finite double, so strtod in iarchive::load gets
// back the exact value, with no decimal rounding.
inline std::string number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

class oarchive : public kd::common_oarchive<oarchive> {
public:
    explicit oarchive(items& out, bool record_names = false)
        : common_oarchive(0), out_(out), names_(record_names) {}

    void save_override(const ka::version_type& t, int) { put("ver", t.value()); }
    void save_override(const ka::object_id_type& t, int) { put("oid", t.value()); }
    void save_override(const ka::object_reference_type& t, int) { put("oref", t.value()); }
    void save_override(const ka::class_id_type& t, int) { put("cid", t.value()); }
    // Records nothing, and the matching load_override consumes nothing; the two must change
    // together or later loads fall out of step.
    void save_override(const ka::class_id_optional_type&, int) {}
    void save_override(const ka::class_id_reference_type& t, int) { put("cref", t.value()); }
    void save_override(const ka::class_name_type& t, int) {
        out_.push_back("name:" + std::string(static_cast<const char*>(t)));
    }
    void save_override(const ka::tracking_type& t, int) { put("trk", t.value() ? 1 : 0); }

    // The casts pick one number() overload for any arithmetic type. Characters are therefore
    // stored as their codes, and bool, which is not signed, as 0 or 1.
    template <class T>
    void save(const T& t) {
        if constexpr (std::is_floating_point_v<T>)
            out_.push_back(number(static_cast<double>(t)));
        else if constexpr (std::is_signed_v<T>)
            out_.push_back(number(static_cast<long long>(t)));
        else
            out_.push_back(number(static_cast<unsigned long long>(t)));
    }
    void save(const std::string& s) { out_.push_back("s:" + s); }
    // Each character becomes its decimal code followed by a comma: L"ab" gives "w:97,98," and an
    // empty string gives "w:".
    void save(const std::wstring& s) {
        std::string t = "w:";
        for (wchar_t c : s)
            t += std::to_string(static_cast<long>(c)) + ",";
        out_.push_back(t);
    }
    // The explicit length keeps zero bytes inside the data.
    void save_binary(const void* p, std::size_t n) {
        out_.push_back("bin:" + std::string(static_cast<const char*>(p), n));
    }
    // iarchive::next() does not skip these name items, so a list recorded with names cannot be fed
    // back to the loads below as it stands.
    void save_start(const char* name) {
        if (names_) out_.push_back(std::string("<") + name);
    }
    void save_end(const char* name) {
        if (names_) out_.push_back(std::string(">") + name);
    }

private:
    template <class V>
    void put(const char* tag, V v) {
        out_.push_back(std::string(tag) + ":" + std::to_string(v));
    }
    items& out_;
    bool names_;
};

class iarchive : public kd::common_iarchive<iarchive> {
public:
    explicit iarchive(const items& in) : common_iarchive(0), in_(in) {}

    void load_override(ka::version_type& t, int) {
        t = ka::version_type(static_cast<std::uint32_t>(get_number("ver")));
    }
    void load_override(ka::object_id_type& t, int) {
        // A reference and a new id are one token on loading, as in every archive.
        const std::string& s = next();
        const bool ref = s.rfind("oref:", 0) == 0;
        if (!ref && s.rfind("oid:", 0) != 0) fail();
        // The number starts after the prefix: at 5 for "oref:3" and at 4 for "oid:3", both giving
        // 3.
        t = ka::object_id_type(static_cast<std::uint32_t>(std::stoull(s.substr(ref ? 5 : 4))));
    }
    void load_override(ka::class_id_type& t, int) {
        const std::string& s = next();
        if (s.rfind("cid:", 0) != 0 && s.rfind("cref:", 0) != 0) fail();
        t = ka::class_id_type(std::stoi(s.substr(s.find(':') + 1)));
    }
    void load_override(ka::class_id_optional_type&, int) {}
    void load_override(ka::class_name_type& t, int) {
        const std::string& s = next();
        if (s.rfind("name:", 0) != 0) fail();
        const std::string name = s.substr(5);
        if (name.size() > ka::class_name_type::max_length)
            throw ka::archive_exception(ka::archive_exception::class_name_too_long);
        // The extra byte copies the terminating null.
        std::memcpy(t.t, name.c_str(), name.size() + 1);
    }
    void load_override(ka::tracking_type& t, int) {
        const long long v = get_number("trk");
        if (v != 0 && v != 1) fail();
        t = ka::tracking_type(v == 1);
    }

    template <class T>
    void load(T& t) {
        const std::string& s = next();
        // number() never writes a colon, so one here means a tagged item stands where a plain
        // value was expected.
        if (s.find(':') != std::string::npos) fail();
        if constexpr (std::is_floating_point_v<T>)
            t = static_cast<T>(std::strtod(s.c_str(), nullptr));
        else if constexpr (std::is_signed_v<T>)
            t = static_cast<T>(std::stoll(s));
        else
            t = static_cast<T>(std::stoull(s));
    }
    void load(std::string& s) {
        const std::string& v = next();
        if (v.rfind("s:", 0) != 0) fail();
        s = v.substr(2);
    }
    void load(std::wstring& s) {
        const std::string& v = next();
        if (v.rfind("w:", 0) != 0) fail();
        s.clear();
        // Starts after "w:". As each code ends in a comma, stepping past the last comma makes i
        // equal the size and ends the loop; for "w:97,98," i goes 2, 5, 8.
        for (std::size_t i = 2; i < v.size();) {
            const std::size_t comma = v.find(',', i);
            s.push_back(static_cast<wchar_t>(std::stol(v.substr(i, comma - i))));
            i = comma + 1;
        }
    }
    void load_binary(void* p, std::size_t n) {
        const std::string& v = next();
        // The size must match exactly: for n = 3 the item has 7 characters, 4 of them the prefix.
        if (v.rfind("bin:", 0) != 0 || v.size() - 4 != n) fail();
        std::memcpy(p, v.data() + 4, n);
    }

    // Counts the items taken so far, including one that was taken and then rejected for its
    // prefix.
    std::size_t position() const noexcept { return pos_; }

private:
    [[noreturn]] static void fail() {
        throw ka::archive_exception(ka::archive_exception::stream_error);
    }
    // Running past the end throws without moving the position. The returned reference points into
    // the caller's vector, so that must not change during a load.
    const std::string& next() {
        if (pos_ >= in_.size()) fail();
        return in_[pos_++];
    }
    long long get_number(const char* tag) {
        const std::string& s = next();
        const std::string prefix = std::string(tag) + ":";
        if (s.rfind(prefix, 0) != 0) fail();
        return std::stoll(s.substr(prefix.size()));
    }

    const items& in_;
    std::size_t pos_ = 0;
};

}  // namespace test_archive

// The registries of the test archive kind (the six real kinds have theirs in the library).
namespace kelvo::archive::detail {
// This specialization must be declared before anything uses the map for this archive, or the
// primary template would be instantiated instead. The local static is built on first call and, the
// function being inline, is one object across all translation units.
template <>
inline basic_serializer_map& oserializer_map<test_archive::oarchive>() {
    static basic_serializer_map map;
    return map;
}
template <>
inline basic_serializer_map& iserializer_map<test_archive::iarchive>() {
    static basic_serializer_map map;
    return map;
}
}  // namespace kelvo::archive::detail

#endif
