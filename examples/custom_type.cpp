// Three ways to make a type serializable without changing the library, for types the
// application cannot or will not change:
//   - a free serialize function next to a type of another library;
//   - free save and load functions for a type whose state is reached through its interface;
//   - a value serializer for a small value type that should be stored as a plain value (no
//     class id, version or object id of its own), here a colour written as "#rrggbb".
// Each type is saved in a text and an XML archive and loaded back; the XML is printed.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>
#include <kelvo/serialization/value_serializer.hpp>

// ---- Types of another library, which we cannot change ----
namespace geo {

struct coordinate {
    double latitude = 0;
    double longitude = 0;
};

class track {
public:
    void add(coordinate c) { points_.push_back(c); }
    const std::vector<coordinate>& points() const { return points_; }
    void clear() { points_.clear(); }

private:
    std::vector<coordinate> points_;
};

}  // namespace geo

// ---- Our additions, in the namespace of the type, found by argument-dependent lookup ----
namespace geo {

template <class Archive>
void serialize(Archive& ar, coordinate& c, const unsigned int /*version*/) {
    ar& kelvo::serialization::make_nvp("lat", c.latitude) &
        kelvo::serialization::make_nvp("lon", c.longitude);
}

// A track is rebuilt through its interface, so saving and loading differ.
template <class Archive>
void save(Archive& ar, const track& t, const unsigned int /*version*/) {
    ar << kelvo::serialization::make_nvp("points", t.points());
}
template <class Archive>
void load(Archive& ar, track& t, const unsigned int /*version*/) {
    std::vector<coordinate> points;
    ar >> kelvo::serialization::make_nvp("points", points);
    t.clear();
    for (const auto& p : points)
        t.add(p);
}

}  // namespace geo

// ---- A value type of our own, stored as a plain value ----
struct colour {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const colour& o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
};

template <>
struct kelvo::serialization::value_serializer<colour> {
    template <class Archive>
    static void save(Archive& ar, const colour& c) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
        const std::string rgb(text);
        ar << kelvo::serialization::make_nvp("rgb", rgb);
    }
    template <class Archive>
    static void load(Archive& ar, colour& c) {
        std::string text;
        ar >> kelvo::serialization::make_nvp("rgb", text);
        unsigned int r = 0, g = 0, b = 0;
        char rest = 0;
        // Refuse what save never writes, as every reader of this library does.
        if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &rest) != 3) {
            throw kelvo::archive::archive_exception(
                kelvo::archive::archive_exception::stream_error);
        }
        c = colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                   static_cast<std::uint8_t>(b)};
    }
};

struct map_layer {
    std::wstring name;
    colour stroke;
    geo::track route;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(name) & KELVO_NVP(stroke) & KELVO_NVP(route);
    }
};

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

bool same(const map_layer& a, const map_layer& b) {
    if (a.name != b.name || !(a.stroke == b.stroke)) return false;
    const auto& p = a.route.points();
    const auto& q = b.route.points();
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].latitude != q[i].latitude || p[i].longitude != q[i].longitude) return false;
    }
    return true;
}

template <class OArchive, class IArchive>
bool round_trip(const map_layer& saved, std::wstring& archive) {
    {
        std::wostringstream os;
        OArchive oa(os);
        oa << make_nvp("layer", saved);
        archive = os.str();
    }
    std::wistringstream is(archive);
    IArchive ia(is);
    map_layer loaded;
    ia >> make_nvp("layer", loaded);
    return same(loaded, saved);
}

}  // namespace

int main() {
    map_layer layer;
    layer.name = L"coast path";
    layer.stroke = colour{0xff, 0x80, 0x00};
    layer.route.add({50.0686, -5.7161});
    layer.route.add({50.1022, -5.5417});

    std::wstring text, xml;
    const bool ok = round_trip<ka::text_woarchive, ka::text_wiarchive>(layer, text) &&
                    round_trip<ka::xml_woarchive, ka::xml_wiarchive>(layer, xml);
    std::wcout << xml;
    // The colour is one plain string value: no class id, tracking or version attributes.
    const bool plain =
        xml.find(L"<stroke>\n\t\t<rgb>#ff8000</rgb>\n\t</stroke>") != std::wstring::npos;
    std::wcout << (ok && plain ? L"round trips as expected\n" : L"FAILED\n");
    return ok && plain ? 0 : 1;
}
