#ifndef KELVO_ARCHIVE_DETAIL_ARCHIVE_SERIALIZER_MAP_HPP
#define KELVO_ARCHIVE_DETAIL_ARCHIVE_SERIALIZER_MAP_HPP

#include <kelvo/archive/detail/basic_serializer_map.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

class KELVO_WSERIALIZATION_DECL binary_woarchive;
class KELVO_WSERIALIZATION_DECL binary_wiarchive;
class KELVO_WSERIALIZATION_DECL text_woarchive;
class KELVO_WSERIALIZATION_DECL text_wiarchive;
class KELVO_WSERIALIZATION_DECL xml_woarchive;
class KELVO_WSERIALIZATION_DECL xml_wiarchive;

namespace detail {

// The registry of pointer serializers of one archive kind, created on first use. These are
// defined once, in this library, for the six archive kinds, so that every module of a process
// shares one registry per kind.
template <class Archive>
KELVO_WSERIALIZATION_DECL basic_serializer_map& oserializer_map();

template <class Archive>
KELVO_WSERIALIZATION_DECL basic_serializer_map& iserializer_map();

extern template KELVO_WSERIALIZATION_DECL basic_serializer_map& oserializer_map<binary_woarchive>();
extern template KELVO_WSERIALIZATION_DECL basic_serializer_map& oserializer_map<text_woarchive>();
extern template KELVO_WSERIALIZATION_DECL basic_serializer_map& oserializer_map<xml_woarchive>();
extern template KELVO_WSERIALIZATION_DECL basic_serializer_map& iserializer_map<binary_wiarchive>();
extern template KELVO_WSERIALIZATION_DECL basic_serializer_map& iserializer_map<text_wiarchive>();
extern template KELVO_WSERIALIZATION_DECL basic_serializer_map& iserializer_map<xml_wiarchive>();

}  // namespace detail
}  // namespace kelvo::archive

#endif
