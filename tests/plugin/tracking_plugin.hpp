#ifndef KELVO_TESTS_PLUGIN_TRACKING_PLUGIN_HPP
#define KELVO_TESTS_PLUGIN_TRACKING_PLUGIN_HPP

// A class the test program saves only by value, while only the plugin module saves it through
// pointers: once the plugin is loaded, its objects saved by value are tracked.
#include <ostream>

#include <kelvo/serialization/nvp.hpp>

struct plugin_point {
    int x = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x);
    }
};

extern "C" {
// Saves `p` through a pointer into a headerless text archive on `os`.
using save_plugin_point_fn = void (*)(std::wostream& os, const plugin_point* p);
}

#endif
