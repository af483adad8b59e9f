#ifndef KELVO_TESTS_PLUGIN_POLYMORPHIC_PLUGIN_HPP
#define KELVO_TESTS_PLUGIN_POLYMORPHIC_PLUGIN_HPP

// The base of classes that only a plugin module defines and registers: the test program saves
// and loads them through pointers to this base and never sees their definitions.
#include <memory>
#include <string>
#include <vector>

#include <kelvo/serialization/nvp.hpp>

struct plugin_item {
    virtual ~plugin_item() = default;
    // What the object holds, as text, for comparisons.
    virtual std::wstring describe() const = 0;

    int serial = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(serial);
    }
};

extern "C" {
// Made by the plugin: a few items of its classes.
using make_plugin_items_fn = void (*)(std::vector<std::shared_ptr<plugin_item>>& out);
}

#endif
