// Serializes plugin_point through pointers, which the test program itself never does.
#include "tracking_plugin.hpp"

#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

extern "C" void save_plugin_point_pointer(std::wostream& os, const plugin_point* p) {
    kelvo::archive::text_woarchive oa(os, kelvo::archive::no_header);
    oa << p;
}
