#include <kelvo/archive/detail/archive_serializer_map.hpp>

namespace kelvo::archive::detail {

// A function-local static: created at the first registration or lookup of its kind (usually
// while static serializers are being constructed) and destroyed at exit, after every
// serializer constructed after it.
template <class Archive>
basic_serializer_map& oserializer_map() {
    static basic_serializer_map map;
    return map;
}

template <class Archive>
basic_serializer_map& iserializer_map() {
    static basic_serializer_map map;
    return map;
}

template KELVO_WSERIALIZATION_DECL basic_serializer_map& oserializer_map<binary_woarchive>();
template KELVO_WSERIALIZATION_DECL basic_serializer_map& oserializer_map<text_woarchive>();
template KELVO_WSERIALIZATION_DECL basic_serializer_map& oserializer_map<xml_woarchive>();
template KELVO_WSERIALIZATION_DECL basic_serializer_map& iserializer_map<binary_wiarchive>();
template KELVO_WSERIALIZATION_DECL basic_serializer_map& iserializer_map<text_wiarchive>();
template KELVO_WSERIALIZATION_DECL basic_serializer_map& iserializer_map<xml_wiarchive>();

}  // namespace kelvo::archive::detail
