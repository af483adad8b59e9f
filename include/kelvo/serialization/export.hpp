#ifndef KELVO_SERIALIZATION_EXPORT_HPP
#define KELVO_SERIALIZATION_EXPORT_HPP

#include <kelvo/config.hpp>

// Registration of classes saved and loaded through pointers to a base (polymorphic pointers):
//
//     KELVO_CLASS_EXPORT(circle, "circle")
//
// in one source file of the module that defines the class, at namespace scope outside any
// namespace, after the class's definition and the headers of what it serializes. It gives the
// class its exported name (written once per archive with the class's first pointer) and
// registers its pointer serializers with each of the six archive kinds, so that every module
// of the process finds them.

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/detail/pointer_serializers.hpp>
#include <kelvo/serialization/detail/type_info_of.hpp>

namespace kelvo::serialization::detail {

using kelvo::archive::binary_wiarchive;
using kelvo::archive::binary_woarchive;
using kelvo::archive::text_wiarchive;
using kelvo::archive::text_woarchive;
using kelvo::archive::xml_wiarchive;
using kelvo::archive::xml_woarchive;
using kelvo::archive::detail::archive_pointer_iserializer;
using kelvo::archive::detail::archive_pointer_oserializer;

// The exported description of T in this module: findable by its key for as long as the module
// is loaded.
template <class T>
class exported_type_info {
public:
    explicit exported_type_info(const char* key) : info_(key) { info_.register_key(); }
    exported_type_info(const exported_type_info&) = delete;
    exported_type_info& operator=(const exported_type_info&) = delete;
    ~exported_type_info() { info_.unregister_key(); }
    const kelvo::serialization::extended_type_info& get() const noexcept { return info_; }

private:
    typed_type_info<T> info_;
};

// Registers T's pointer serializers with one pair of archive kinds.
template <class T, class OArchive, class IArchive>
void export_for(const kelvo::serialization::extended_type_info& type) {
    static_cast<void>(&pointer_use<T>::instance);
    static const pointer_oserializer<OArchive, T, archive_pointer_oserializer<OArchive>> saver(
        type);
    static const pointer_iserializer<IArchive, T, archive_pointer_iserializer<IArchive>> loader(
        type);
}

template <class T>
void export_pairs(const kelvo::serialization::extended_type_info&) {}
template <class T, class OArchive, class IArchive, class... Rest>
void export_pairs(const kelvo::serialization::extended_type_info& type) {
    export_for<T, OArchive, IArchive>(type);
    export_pairs<T, Rest...>(type);
}

// Gives T its key and registers it with the six archive kinds (and with any further pairs of
// archive kinds given as template arguments, as output, input, output, input, ...).
template <class T, class... ExtraArchives>
const kelvo::serialization::extended_type_info& export_class(const char* key) {
    constexpr bool loadable = pointer_loadable_v<binary_wiarchive, T> &&
                              pointer_loadable_v<text_wiarchive, T> &&
                              pointer_loadable_v<xml_wiarchive, T>;
    static_assert(loadable, KELVO_SERIALIZATION_NO_DEFAULT_CONSTRUCTOR);
    static const exported_type_info<T> type(key);
    if constexpr (loadable) {
        export_for<T, binary_woarchive, binary_wiarchive>(type.get());
        export_for<T, text_woarchive, text_wiarchive>(type.get());
        export_for<T, xml_woarchive, xml_wiarchive>(type.get());
        export_pairs<T, ExtraArchives...>(type.get());
    }
    return type.get();
}

}  // namespace kelvo::serialization::detail

#define KELVO_SERIALIZATION_CAT_(a, b) a##b
#define KELVO_SERIALIZATION_CAT(a, b) KELVO_SERIALIZATION_CAT_(a, b)

// Exports class T under `key` (a string literal, at most 127 characters, unique in the
// process); see the top of this header.
#define KELVO_CLASS_EXPORT(T, key)                                                         \
    namespace {                                                                            \
    const ::kelvo::serialization::extended_type_info& KELVO_SERIALIZATION_CAT(             \
        kelvo_exported_, __LINE__) = ::kelvo::serialization::detail::export_class<T>(key); \
    }

#endif
