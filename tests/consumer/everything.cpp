/*
 * Builds the sample data for a round trip and reports what changed on the way. fill hands each
 * part of a values or objects to the helper overload for that part's type. Once the object has
 * been saved and loaded, differences passes both copies, part by part, to the matching compare
 * overloads. These share one string, to which note adds the label of each failed group, so an
 * empty result means no comparison failed. The saved object goes first, because the pointer checks
 * dereference its members without a null test.
 */
#include "everything.hpp"

#include <kelvo/serialization/export.hpp>

#include <algorithm>
#include <iterator>
#include <limits>

// The pointers struct holds its circles through shape, so the static type seen while saving and
// loading is the base; the export ties the derived class to a name.
KELVO_CLASS_EXPORT(consumer::circle, "consumer.circle")

namespace consumer {

namespace {

// Several values fit only the member's own signedness: with the usual widths, 250 is above the
// signed char maximum of 127, 65000 above 32767 and 4000000000 above 2147483647. Passing through
// the signed type of the same size would change them.
void fill(numbers& n) {
    n.b = true;
    n.c = 'c';
    n.sc = -5;
    n.uc = 250;
    n.wc = L'\u20ac';
    n.s = -300;
    n.us = 65000;
    n.i = std::numeric_limits<int>::min();
    n.ui = 4000000000u;
    n.l = -1234567890123L;
    n.ul = std::numeric_limits<unsigned long>::max();
    n.ll = std::numeric_limits<long long>::min();
    n.ull = 18000000000000000000ull;
    // 0.1 and the 1/3 below have no exact binary form, and compare uses == without a tolerance, so
    // an archive that writes decimals needs enough digits to restore the very same value.
    n.f = 0.1f;
    n.d = -1e300;
    n.ld = 1.0L / 3;
    n.hue = colour::blue;
    n.plain = second_value;
    n.c_array[0] = 1;
    n.c_array[1] = -2;
    n.c_array[2] = 3;
    n.octet = std::byte{0xA5};
    n.cd = {1.5, -2.5};
    n.cf = {0.25f, 4.0f};
    n.counter = 42;
    n.flag = true;
}

void fill(containers& c) {
    c.ints = {1, -2, 3};
    c.bits = {true, false, true, true};
    c.points = {{1, 2}, {3, 4}};
    c.bytes = {std::byte{0}, std::byte{0xFF}, std::byte{7}};
    c.long_doubles = {1.0L / 7, -2.5L};
    c.shorts = {-1, 0, 1};
    c.byte_array = {std::byte{1}, std::byte{0x80}, std::byte{0xFE}};
    c.doubles = {0.5, -0.0};
    c.names = {"one", "", "three"};
    c.longs = {7, 8, 9};
    c.set = {5, 3, 1};
    // Holds (1, 1) twice, with (0, 2) sorted in front, so three elements must come back, not two.
    c.multiset = {{1, 1}, {1, 1}, {0, 2}};
    c.map = {{1, L"un"}, {2, L"deux"}};
    // Equal keys keep their insertion order and == compares element by element, so 1 must come
    // back before 2. The unordered_multimap below repeats a key too, but its == accepts equal keys
    // in any order.
    c.multimap = {{"a", 1}, {"a", 2}};
    c.unordered_set = {10, 20};
    c.unordered_multiset = {"x", "x", "y"};
    c.unordered_map = {{"origin", {0, 0}}, {"corner", {9, 9}}};
    c.unordered_multimap = {{1, 1}, {1, 2}};
    c.valarray = {1.0, 2.0, 4.0};
    // Bits 0 and 69 are the two ends of the 70; 33 lies past the first 32 bits and 69 past the
    // first 64.
    c.bitset.set(0).set(33).set(69);
    c.queue.push(1);
    c.queue.push(2);
    c.priority_queue.push(3);
    c.priority_queue.push(9);
    c.stack.push({5, 6});
}

void fill(others& o) {
    using namespace std::chrono_literals;
    o.narrow = "narrow";
    o.wide = L"caf\u00e9 \u2603";
    // The second character lies outside the 16-bit range and takes a surrogate pair, so this
    // string has three code units for two characters.
    o.utf16 = u"\u00e9\U0001D11E";
    o.utf32 = std::u32string(2, U'\U0010FFFD');
    o.path = "/tmp/dir with space/file.txt";
    o.pair = {7, L"seven"};
    o.tuple = {1, 2.5, "tuple"};
    // The member none is left empty, so that an optional without a value makes the trip as well.
    o.some = 17;
    o.some_point = point{-1, 1};
    o.variant = std::string("variant");
    o.duration = -1500ms;
    o.when = std::chrono::system_clock::time_point(12345678ms);
    // Only these three fields are set and compared, because the value_serializer for std::tm
    // carries no others. tm_mon counts from 0, so 11 is the last month.
    o.calendar.tm_year = 126;
    o.calendar.tm_mon = 11;
    o.calendar.tm_mday = 21;
}

// Expects a fresh object: raw is overwritten without deleting an earlier pointee. drawn,
// drawn_again, observer and raw_shape all end up at one circle, which the two shared pointers keep
// alive after the local one is gone.
void fill(pointers& p) {
    auto drawn = std::make_shared<circle>();
    drawn->label = L"round";
    drawn->radius = 2.5;
    drawn->since_version_one = 1;
    p.drawn = drawn;
    p.drawn_again = drawn;
    p.observer = drawn;
    auto owned_shape = std::make_unique<circle>();
    owned_shape->label = L"owned";
    owned_shape->radius = 0.5;
    p.owned_shape = std::move(owned_shape);
    // Does not own the circle; the destructor of pointers deletes raw only.
    p.raw_shape = drawn.get();
    p.owned = std::make_unique<point>(point{3, 4});
    p.constructed = std::make_unique<fixed_point>(5, 6);
    p.constructed->label = L"made";
    p.shared_constructed = std::make_shared<fixed_point>(-7, 8);
    p.number = std::make_shared<int>(-9);
    p.extended = std::make_shared<long double>(1.0L / 3);
    p.text = std::make_unique<std::wstring>(L"owned text");
    // Must come from new, since the destructor of pointers releases it with delete.
    p.raw = new point{10, 11};
}

// == on two valarrays gives an array of bools and requires equal sizes, hence the size test first
// and the loop.
template <class T>
bool same_valarray(const std::valarray<T>& a, const std::valarray<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i != a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// A priority_queue has no == and shows only its top, so the queue is taken by value and the copy
// emptied. Pushing 3 and 9 gives {9, 3}, however the heap was arranged inside.
template <class Queue>
std::vector<typename Queue::value_type> drained(Queue q) {
    std::vector<typename Queue::value_type> out;
    for (; !q.empty(); q.pop())
        out.push_back(q.top());
    return out;
}

// The casts check the dynamic type as well: a null pointer, or a plain shape loaded in place of a
// circle, yields null and counts as different.
bool same_circle(const shape* a, const shape* b) {
    const auto* ca = dynamic_cast<const circle*>(a);
    const auto* cb = dynamic_cast<const circle*>(b);
    return ca != nullptr && cb != nullptr && ca->label == cb->label && ca->radius == cb->radius &&
           ca->since_version_one == cb->since_version_one;
}

// x and y travel through the constructor hook and label through serialize, so both routes are
// checked here.
bool same_fixed(const fixed_point* a, const fixed_point* b) {
    return a != nullptr && b != nullptr && a->x() == b->x() && a->y() == b->y() &&
           a->label == b->label;
}

// Appends `name` to `out` when `equal` is false.
void note(std::string& out, bool equal, const char* name) {
    // The separator depends on what is already there: a failed "integers" followed by a failed
    // "octet" gives "integers, octet".
    if (!equal) out.append(out.empty() ? "" : ", ").append(name);
}

void compare(std::string& out, const numbers& a, const numbers& b) {
    note(out, a.b == b.b && a.c == b.c && a.sc == b.sc && a.uc == b.uc && a.wc == b.wc,
         "characters");
    note(out,
         a.s == b.s && a.us == b.us && a.i == b.i && a.ui == b.ui && a.l == b.l && a.ul == b.ul &&
             a.ll == b.ll && a.ull == b.ull,
         "integers");
    note(out, a.f == b.f && a.d == b.d && a.ld == b.ld, "floating");
    note(out, a.hue == b.hue && a.plain == b.plain, "enumerations");
    // == on the arrays themselves would compare addresses, not elements.
    note(out, std::equal(std::begin(a.c_array), std::end(a.c_array), std::begin(b.c_array)),
         "c_array");
    note(out, a.octet == b.octet, "octet");
    note(out, a.cd == b.cd && a.cf == b.cf, "complex");
    note(out, a.counter.load() == b.counter.load() && a.flag.load() == b.flag.load(), "atomic");
}

void compare(std::string& out, const containers& a, const containers& b) {
    note(out, a.ints == b.ints && a.bits == b.bits && a.points == b.points && a.bytes == b.bytes,
         "vectors");
    note(out, a.long_doubles == b.long_doubles, "vector<long double>");
    note(out, a.shorts == b.shorts && a.byte_array == b.byte_array, "array");
    note(out, a.doubles == b.doubles, "deque");
    note(out, a.names == b.names, "list");
    note(out, a.longs == b.longs, "forward_list");
    note(out, a.set == b.set && a.multiset == b.multiset, "sets");
    note(out, a.map == b.map && a.multimap == b.multimap, "maps");
    note(out, a.unordered_set == b.unordered_set && a.unordered_multiset == b.unordered_multiset,
         "unordered sets");
    note(out, a.unordered_map == b.unordered_map && a.unordered_multimap == b.unordered_multimap,
         "unordered maps");
    note(out, same_valarray(a.valarray, b.valarray), "valarray");
    note(out, a.bitset == b.bitset, "bitset");
    note(out, a.queue == b.queue, "queue");
    note(out, drained(a.priority_queue) == drained(b.priority_queue), "priority_queue");
    note(out, a.stack == b.stack, "stack");
}

void compare(std::string& out, const others& a, const others& b) {
    note(out, a.narrow == b.narrow && a.wide == b.wide && a.utf16 == b.utf16 && a.utf32 == b.utf32,
         "strings");
    note(out, a.path == b.path, "path");
    note(out, a.pair == b.pair, "pair");
    note(out, a.tuple == b.tuple, "tuple");
    note(out, a.some == b.some && a.none == b.none && a.some_point == b.some_point, "optional");
    note(out, a.variant == b.variant, "variant");
    note(out, a.duration == b.duration && a.when == b.when, "chrono");
    note(out,
         a.calendar.tm_year == b.calendar.tm_year && a.calendar.tm_mon == b.calendar.tm_mon &&
             a.calendar.tm_mday == b.calendar.tm_mday,
         "value_serializer");
}

void compare(std::string& out, const pointers& a, const pointers& b) {
    note(out, same_circle(a.drawn.get(), b.drawn.get()), "exported class through its base");
    // Looks at the loaded side only. The null test comes first because three empty pointers would
    // also equal one another.
    note(out, b.drawn != nullptr && b.drawn_again == b.drawn && b.observer.lock() == b.drawn,
         "sharing");
    note(out, same_circle(a.owned_shape.get(), b.owned_shape.get()),
         "exported class through a unique_ptr to its base");
    note(out, b.raw_shape != nullptr && b.raw_shape == b.drawn.get(),
         "raw pointer to an object a shared pointer owns");
    // Here and below, the loaded pointer is tested before it is dereferenced; the saved one relies
    // on fill having set it.
    note(out, b.owned != nullptr && *a.owned == *b.owned, "unique_ptr");
    note(out,
         same_fixed(a.constructed.get(), b.constructed.get()) &&
             same_fixed(a.shared_constructed.get(), b.shared_constructed.get()),
         "constructor hook");
    note(out,
         b.number != nullptr && *a.number == *b.number && b.extended != nullptr &&
             *a.extended == *b.extended,
         "shared_ptr to a value");
    note(out, b.text != nullptr && *a.text == *b.text, "unique_ptr to a string");
    note(out, b.raw != nullptr && *a.raw == *b.raw, "raw pointer");
}

}  // namespace

void fill(values& v) {
    fill(v.number_values);
    fill(v.container_values);
}

void fill(objects& o) {
    fill(o.other_values);
    fill(o.pointer_values);
    o.counter.count = 999;
    o.pair = {1.25f, -8.5f};
    o.temperature.degrees = -40.5;
    // Both sides of the diamond share one virtual corner, so id names a single member without
    // ambiguity.
    o.shape.id = 17;
    o.shape.up = 3;
    o.shape.down = -3;
}

std::string differences(const values& saved, const values& loaded) {
    std::string out;
    compare(out, saved.number_values, loaded.number_values);
    compare(out, saved.container_values, loaded.container_values);
    return out;
}

// saved must have been through fill, since comparing the pointer members dereferences it
// unchecked; loaded may hold null pointers, which are reported as differences.
std::string differences(const objects& saved, const objects& loaded) {
    std::string out;
    compare(out, saved.other_values, loaded.other_values);
    compare(out, saved.pointer_values, loaded.pointer_values);
    note(out, saved.counter.count == loaded.counter.count, "split members");
    note(out, saved.pair.left == loaded.pair.left && saved.pair.right == loaded.pair.right,
         "free save and load");
    note(out, saved.temperature.degrees == loaded.temperature.degrees, "one-value class");
    note(out,
         saved.shape.id == loaded.shape.id && saved.shape.up == loaded.shape.up &&
             saved.shape.down == loaded.shape.down,
         "virtual base");
    return out;
}

}  // namespace consumer
