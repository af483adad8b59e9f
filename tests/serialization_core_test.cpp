// The serialization layer against an archive that records items as text: which tokens it
// sends for classes, objects and pointers, and how it refuses lying input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include "serialization_test_archive.hpp"

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;
namespace ks = kelvo::serialization;
using test_archive::items;

struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
    bool operator==(const point& o) const { return x == o.x && y == o.y; }
};

template <class T>
items saved(const T& t) {
    items out;
    test_archive::oarchive oa(out);
    oa << t;
    return out;
}

TEST(TokenProtocol, ClassByValueSendsClassIdTrackingVersionOnceThenMembers) {
    const std::vector<point> v{{1, 2}, {3, 4}};
    EXPECT_EQ(saved(v), (items{"2", "cid:0", "trk:0", "ver:0", "1", "2", "3", "4"}));
}

}  // namespace
