// A plugin module: it defines a shape the host program knows nothing of, and exports it, so
// that an archive the host reads while the module is loaded can create hexagons.
#include "shape.hpp"

#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/export.hpp>

namespace {

struct hexagon : shape {
    double side = 0;
    std::wstring describe() const override {
        return L"hexagon " + label + L" side " + std::to_wstring(side);
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(side);
    }
};

}  // namespace

// The exported name, not the C++ type, is what the archive stores to say which class follows.
KELVO_CLASS_EXPORT(hexagon, "example.hexagon")

extern "C" void make_shapes(std::vector<std::shared_ptr<shape>>& out) {
    auto h = std::make_shared<hexagon>();
    h->label = L"cell";
    h->side = 1.5;
    out = {h, h};  // the same hexagon twice: it loads as one object
}
