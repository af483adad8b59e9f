#ifndef KELVO_EXAMPLES_PLUGIN_SHAPE_HPP
#define KELVO_EXAMPLES_PLUGIN_SHAPE_HPP

// What the host program and its plugins share: the base class of the shapes, and the entry
// point every plugin module offers. The derived classes live in the modules that define them.
#include <memory>
#include <string>
#include <vector>

#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/string.hpp>

struct shape {
    virtual ~shape() = default;
    virtual std::wstring describe() const = 0;

    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(label);
    }
};

// Found with dlsym: fills `out` with a few shapes of the plugin's own classes.
extern "C" {
using make_shapes_fn = void (*)(std::vector<std::shared_ptr<shape>>& out);
}

#endif
