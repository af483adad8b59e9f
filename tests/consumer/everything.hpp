// A value of every standard type the library has a header for, next to classes of the kinds an
// application writes (a class with serialize, a derived class with a version, a polymorphic
// exported class, a class with a constructor hook, a value_serializer specialization), so that
// one round trip instantiates every serializer in the headers with the warnings of a user's
// build switched on.
#ifndef KELVO_CONSUMER_EVERYTHING_HPP
#define KELVO_CONSUMER_EVERYTHING_HPP

#include <kelvo/serialization/serialization.hpp>

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <complex>
#include <cstddef>
#include <ctime>
#include <deque>
#include <filesystem>
#include <forward_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <sstream>
#include <stack>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <valarray>
#include <variant>
#include <vector>

namespace consumer {

enum class colour : unsigned char { red, green, blue };
enum plain_enum { first_value, second_value };

struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
    bool operator==(const point& o) const { return x == o.x && y == o.y; }
    bool operator<(const point& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// Saved and loaded through a pointer to the base; the derived class is exported.
struct shape {
    shape() = default;
    shape(const shape&) = default;
    shape& operator=(const shape&) = default;
    virtual ~shape() = default;
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(label);
    }
};

struct circle : shape {
    double radius = 0;
    long since_version_one = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(radius);
        if (version > 0) ar& KELVO_NVP(since_version_one);
    }
};

// Has no default constructor: loading it through a pointer goes through the hook below.
class fixed_point {
public:
    fixed_point(int x, int y) : x_(x), y_(y) {}
    int x() const { return x_; }
    int y() const { return y_; }
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(label);
    }

private:
    int x_;
    int y_;
};

template <class Archive>
void save_construct_data(Archive& ar, const fixed_point& p, const unsigned int) {
    const int x = p.x();
    const int y = p.y();
    ar << kelvo::serialization::make_nvp("x", x) << kelvo::serialization::make_nvp("y", y);
}

template <class Archive>
void load_construct_data(Archive& ar, kelvo::serialization::constructor<fixed_point>& make,
                         const unsigned int) {
    int x = 0;
    int y = 0;
    ar >> kelvo::serialization::make_nvp("x", x) >> kelvo::serialization::make_nvp("y", y);
    make(x, y);
}

// Separate save and load members.
struct split_counter {
    unsigned short count = 0;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        ar << KELVO_NVP(count);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int) {
        ar >> KELVO_NVP(count);
    }
};

// Free save and load functions, found by argument-dependent lookup (a free serialize that
// forwarded to split_free beside them would be a second form).
struct free_pair {
    float left = 0;
    float right = 0;
};

template <class Archive>
void save(Archive& ar, const free_pair& p, const unsigned int) {
    ar << kelvo::serialization::make_nvp("left", p.left)
       << kelvo::serialization::make_nvp("right", p.right);
}

template <class Archive>
void load(Archive& ar, free_pair& p, const unsigned int) {
    ar >> kelvo::serialization::make_nvp("left", p.left) >>
        kelvo::serialization::make_nvp("right", p.right);
}

struct numbers {
    bool b = false;
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int ui = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    colour hue = colour::red;
    plain_enum plain = first_value;
    int c_array[3] = {};
    std::byte octet{};
    std::complex<double> cd;
    std::complex<float> cf;
    std::atomic<int> counter{0};
    std::atomic<bool> flag{false};

    numbers() = default;
    numbers(const numbers&) = delete;
    numbers& operator=(const numbers&) = delete;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(b) & KELVO_NVP(c) & KELVO_NVP(sc) & KELVO_NVP(uc) & KELVO_NVP(wc) &
            KELVO_NVP(s) & KELVO_NVP(us) & KELVO_NVP(i) & KELVO_NVP(ui) & KELVO_NVP(l) &
            KELVO_NVP(ul) & KELVO_NVP(ll) & KELVO_NVP(ull) & KELVO_NVP(f) & KELVO_NVP(d) &
            KELVO_NVP(ld) & KELVO_NVP(hue) & KELVO_NVP(plain) & KELVO_NVP(c_array) &
            KELVO_NVP(octet) & KELVO_NVP(cd) & KELVO_NVP(cf) & KELVO_NVP(counter) & KELVO_NVP(flag);
    }
};

struct containers {
    std::vector<int> ints;
    std::vector<bool> bits;
    std::vector<point> points;
    std::vector<std::byte> bytes;
    std::vector<long double> long_doubles;
    std::array<short, 3> shorts{};
    std::array<std::byte, 3> byte_array{};
    std::deque<double> doubles;
    std::list<std::string> names;
    std::forward_list<long> longs;
    std::set<int> set;
    std::multiset<point> multiset;
    std::map<int, std::wstring> map;
    std::multimap<std::string, int> multimap;
    std::unordered_set<int> unordered_set;
    std::unordered_multiset<std::string> unordered_multiset;
    std::unordered_map<std::string, point> unordered_map;
    std::unordered_multimap<int, int> unordered_multimap;
    std::valarray<double> valarray;
    std::bitset<70> bitset;
    std::queue<int> queue;
    std::priority_queue<int> priority_queue;
    std::stack<point> stack;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(ints) & KELVO_NVP(bits) & KELVO_NVP(points) & KELVO_NVP(bytes) &
            KELVO_NVP(long_doubles) & KELVO_NVP(shorts) & KELVO_NVP(byte_array) &
            KELVO_NVP(doubles) & KELVO_NVP(names) & KELVO_NVP(longs) & KELVO_NVP(set) &
            KELVO_NVP(multiset) & KELVO_NVP(map) & KELVO_NVP(multimap) & KELVO_NVP(unordered_set) &
            KELVO_NVP(unordered_multiset) & KELVO_NVP(unordered_map) &
            KELVO_NVP(unordered_multimap) & KELVO_NVP(valarray) & KELVO_NVP(bitset) &
            KELVO_NVP(queue) & KELVO_NVP(priority_queue) & KELVO_NVP(stack);
    }
};

struct others {
    std::string narrow;
    std::wstring wide;
    std::u16string utf16;
    std::u32string utf32;
    std::filesystem::path path;
    std::pair<int, std::wstring> pair;
    std::tuple<int, double, std::string> tuple;
    std::tuple<> empty_tuple;
    std::optional<int> some;
    std::optional<std::string> none;
    std::optional<point> some_point;
    std::variant<std::monostate, int, std::string, point> variant;
    std::chrono::milliseconds duration{};
    std::chrono::system_clock::time_point when{};
    std::tm calendar{};  // through the value_serializer specialization below

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(narrow) & KELVO_NVP(wide) & KELVO_NVP(utf16) & KELVO_NVP(utf32) &
            KELVO_NVP(path) & KELVO_NVP(pair) & KELVO_NVP(tuple) & KELVO_NVP(empty_tuple) &
            KELVO_NVP(some) & KELVO_NVP(none) & KELVO_NVP(some_point) & KELVO_NVP(variant) &
            KELVO_NVP(duration) & KELVO_NVP(when) & KELVO_NVP(calendar);
    }
};

struct pointers {
    std::shared_ptr<shape> drawn;  // holds a circle
    std::shared_ptr<shape> drawn_again;
    std::weak_ptr<shape> observer;
    std::unique_ptr<shape> owned_shape;  // holds a circle
    shape* raw_shape = nullptr;          // points at the circle the shared pointers own
    std::unique_ptr<point> owned;
    std::unique_ptr<fixed_point> constructed;
    std::shared_ptr<fixed_point> shared_constructed;
    std::shared_ptr<int> number;
    std::shared_ptr<long double> extended;
    std::unique_ptr<std::wstring> text;
    point* raw = nullptr;

    pointers() = default;
    pointers(const pointers&) = delete;
    pointers& operator=(const pointers&) = delete;
    ~pointers() { delete raw; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(drawn) & KELVO_NVP(drawn_again) & KELVO_NVP(observer) &
            KELVO_NVP(owned_shape) & KELVO_NVP(raw_shape) & KELVO_NVP(owned) &
            KELVO_NVP(constructed) & KELVO_NVP(shared_constructed) & KELVO_NVP(number) &
            KELVO_NVP(extended) & KELVO_NVP(text) & KELVO_NVP(raw);
    }
};

// Stored as one number.
struct celsius {
    double degrees = 0;
    template <class Archive>
    double save_minimal(const Archive&) const {
        return degrees;
    }
    template <class Archive>
    void load_minimal(const Archive&, const double& value) {
        degrees = value;
    }
};

// A diamond whose virtual base both sides name, with the call syntax and no version.
struct corner {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(KELVO_NVP(id));
    }
};
struct upper : virtual corner {
    int up = 0;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(KELVO_VIRTUAL_BASE_OBJECT_NVP(corner), KELVO_NVP(up));
    }
};
struct lower : virtual corner {
    int down = 0;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(KELVO_VIRTUAL_BASE_OBJECT_NVP(corner), KELVO_NVP(down));
    }
};
struct diamond : upper, lower {
    template <class Archive>
    void serialize(Archive& ar) {
        ar(KELVO_BASE_OBJECT_NVP(upper), KELVO_BASE_OBJECT_NVP(lower));
    }
};

// The two halves a round trip saves and loads (two, so that their compilation runs in
// parallel): the values, and the classes of the kinds an application writes.
struct values {
    numbers number_values;
    containers container_values;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(number_values) & KELVO_NVP(container_values);
    }
};

struct objects {
    others other_values;
    pointers pointer_values;
    split_counter counter;
    free_pair pair;
    celsius temperature;
    diamond shape;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(other_values) & KELVO_NVP(pointer_values) & KELVO_NVP(counter) &
            KELVO_NVP(pair) & KELVO_NVP(temperature) & KELVO_NVP(shape);
    }
};

// Fill every member with a value its default is not.
void fill(values& v);
void fill(objects& o);

// The members of `loaded` that differ from `saved`, by name; empty when all are equal.
std::string differences(const values& saved, const values& loaded);
std::string differences(const objects& saved, const objects& loaded);

}  // namespace consumer

template <>
struct kelvo::serialization::value_serializer<std::tm> {
    template <class Archive>
    static void save(Archive& ar, const std::tm& t) {
        ar << make_nvp("year", t.tm_year) << make_nvp("month", t.tm_mon)
           << make_nvp("day", t.tm_mday);
    }
    template <class Archive>
    static void load(Archive& ar, std::tm& t) {
        ar >> make_nvp("year", t.tm_year) >> make_nvp("month", t.tm_mon) >>
            make_nvp("day", t.tm_mday);
    }
};

KELVO_CLASS_VERSION(consumer::circle, 1);
KELVO_CLASS_TRACKING(consumer::split_counter, track_never);
KELVO_CLASS_VERSION(consumer::celsius, 2)

namespace consumer {

// Saves a filled T to an archive of type OArchive over a wide string stream, loads it back
// with IArchive and returns the differences ("" when none).
template <class OArchive, class IArchive, class T>
std::string round_trip(unsigned int flags) {
    T saved;
    fill(saved);
    std::wstringstream stream;
    {
        OArchive oa(stream, flags);
        oa << kelvo::serialization::make_nvp("saved", saved);
        oa.close();
    }
    T loaded;
    IArchive ia(stream, flags);
    ia >> kelvo::serialization::make_nvp("saved", loaded);
    ia.close();
    return differences(saved, loaded);
}

}  // namespace consumer

#endif
