// Loads a plugin module with dlopen, saves the shapes it makes through pointers to their base
// class, and loads them back: the archive holds each object's exported class name, and the
// module's registration lets the loading side create objects of a class it was not compiled
// with. Once the module is unloaded, the same archive can no longer be read.
#include <dlfcn.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/vector.hpp>

#include "plugin/shape.hpp"

// A shape of the host's own, exported here.
struct circle : shape {
    double radius = 0;
    std::wstring describe() const override {
        return L"circle " + label + L" radius " + std::to_wstring(radius);
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(radius);
    }
};
KELVO_CLASS_EXPORT(circle, "example.circle")

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;
using shapes = std::vector<std::shared_ptr<shape>>;

std::wstring describe(const shapes& all) {
    std::wstring text;
    for (const auto& s : all)
        text += (s ? s->describe() : L"null") + L"; ";
    return text;
}

template <class OArchive, class IArchive>
bool round_trip(const shapes& saved, std::wstring& archive) {
    {
        std::wostringstream os;
        OArchive oa(os);
        oa << make_nvp("shapes", saved);
        archive = os.str();
    }
    std::wistringstream is(archive);
    IArchive ia(is);
    shapes loaded;
    ia >> make_nvp("shapes", loaded);
    const bool same = describe(loaded) == describe(saved) && loaded[0] == loaded[1];
    std::wcout << describe(loaded) << (same ? L"as saved" : L"DIFFERENT") << L'\n';
    return same;
}

// Reading an archive that names a class no loaded module exports.
bool refused_without_plugin(const std::wstring& archive) {
    std::wistringstream is(archive);
    ka::xml_wiarchive ia(is);
    shapes loaded;
    try {
        ia >> make_nvp("shapes", loaded);
    } catch (const ka::archive_exception& e) {
        std::wcout << L"without the plugin: " << e.what() << L'\n';
        return e.code == ka::archive_exception::unregistered_class;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " PLUGIN.so\n";
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::cerr << dlerror() << '\n';
        return 1;
    }
    auto make_shapes = reinterpret_cast<make_shapes_fn>(dlsym(plugin, "make_shapes"));
    if (make_shapes == nullptr) {
        std::cerr << dlerror() << '\n';
        return 1;
    }

    std::wstring xml;
    bool ok = true;
    {
        shapes all;
        make_shapes(all);
        auto c = std::make_shared<circle>();
        c->label = L"disc";
        c->radius = 2;
        all.push_back(c);
        std::wstring binary;
        ok = round_trip<ka::binary_woarchive, ka::binary_wiarchive>(all, binary);
        ok = round_trip<ka::xml_woarchive, ka::xml_wiarchive>(all, xml) && ok;
    }  // every hexagon is gone before its code is unloaded

    dlclose(plugin);
    const bool unloaded = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) == nullptr;
    if (unloaded) ok = refused_without_plugin(xml) && ok;
    return ok ? 0 : 1;
}
