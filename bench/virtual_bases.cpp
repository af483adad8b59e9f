// The cost of watching class objects that can hold virtual bases, side by side in one run:
// a binary save and load of N objects with the same four int members as a plain struct, as a
// polymorphic class (watched: not standard-layout), and as a diamond whose shared virtual base
// both sides name with virtual_base_object. Prints nanoseconds per object and the ratio to the
// plain struct.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ks = kelvo::serialization;

struct plain {
    int a = 1, b = 2, c = 3, d = 4;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& a& b& c& d;
    }
};
struct polymorphic {
    int a = 1, b = 2, c = 3, d = 4;
    virtual ~polymorphic() = default;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& a& b& c& d;
    }
};
struct top {
    int a = 1;
    virtual ~top() = default;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& a;
    }
};
struct left : virtual top {
    int b = 2;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::virtual_base_object<top>(*this) & b;
    }
};
struct right : virtual top {
    int c = 3;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::virtual_base_object<top>(*this) & c;
    }
};
struct diamond : left, right {
    int d = 4;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::base_object<left>(*this) & ks::base_object<right>(*this) & d;
    }
};

template <class T>
double ns_per_object(std::size_t n, int rounds) {
    const std::vector<T> saved(n);
    double best = 1e300;
    for (int r = 0; r != rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        std::wstringstream ss;
        {
            kelvo::archive::binary_woarchive oa(ss);
            oa << saved;
        }
        std::vector<T> loaded;
        kelvo::archive::binary_wiarchive ia(ss);
        ia >> loaded;
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    return best / static_cast<double>(n);
}

}  // namespace

int main() {
    const std::size_t n = 200000;
    const int rounds = 5;
    // Taken in turns, the best of each kept, so that the machine's load falls on all alike.
    double base = 1e300, poly = 1e300, dia = 1e300;
    for (int turn = 0; turn != 4; ++turn) {
        base = std::min(base, ns_per_object<plain>(n, rounds));
        poly = std::min(poly, ns_per_object<polymorphic>(n, rounds));
        dia = std::min(dia, ns_per_object<diamond>(n, rounds));
    }
    std::printf("binary save+load of %zu objects, best of %d\n", n, 4 * rounds);
    std::printf("%-36s %8.1f ns/object  1.00\n", "plain struct", base);
    std::printf("%-36s %8.1f ns/object  %.2f\n", "polymorphic class (watched)", poly, poly / base);
    std::printf("%-36s %8.1f ns/object  %.2f\n", "diamond, virtual base saved once", dia,
                dia / base);
}
