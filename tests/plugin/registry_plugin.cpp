// A module loaded at run time by the registry tests: it registers a pointer serializer of its
// own and looks up serializers that the test program registered.
#include "registry_plugin.hpp"

#include <kelvo/archive/detail/archive_pointer_iserializer.hpp>
#include <kelvo/archive/detail/archive_pointer_oserializer.hpp>

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;

const kelvo::serialization::extended_type_info widget_type(typeid(plugin_widget), "widget");

struct widget_oserializer : kd::archive_pointer_oserializer<ka::text_woarchive> {
    widget_oserializer() : archive_pointer_oserializer(widget_type) {}
    void save_object_ptr(kd::basic_oarchive&, const void*) const override {}
};

const widget_oserializer widget_saver;

}  // namespace

extern "C" bool plugin_finds_text_oserializer(const kelvo::serialization::extended_type_info& t) {
    return kd::archive_pointer_oserializer<ka::text_woarchive>::find(t) != nullptr;
}

extern "C" bool plugin_finds_binary_iserializer(const kelvo::serialization::extended_type_info& t) {
    return kd::archive_pointer_iserializer<ka::binary_wiarchive>::find(t) != nullptr;
}
