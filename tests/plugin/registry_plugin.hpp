#ifndef KELVO_TESTS_PLUGIN_REGISTRY_PLUGIN_HPP
#define KELVO_TESTS_PLUGIN_REGISTRY_PLUGIN_HPP

#include <kelvo/serialization/extended_type_info.hpp>

// Types shared by the registry tests and the plugin module they load.
struct plugin_widget {};
struct host_gadget {};

// Functions the plugin exports, looked up with dlsym by the tests.
extern "C" {
using plugin_finds_fn = bool (*)(const kelvo::serialization::extended_type_info&);
}

#endif
