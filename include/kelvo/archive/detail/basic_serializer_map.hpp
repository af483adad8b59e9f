#ifndef KELVO_ARCHIVE_DETAIL_BASIC_SERIALIZER_MAP_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_SERIALIZER_MAP_HPP

#include <set>

#include <kelvo/archive/detail/basic_serializer.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

// A registry of serializers, one per type. It does not own them: its destructor frees only its
// own nodes.
class KELVO_SERIALIZATION_DECL basic_serializer_map {
public:
    basic_serializer_map();
    basic_serializer_map(const basic_serializer_map&) = delete;
    basic_serializer_map& operator=(const basic_serializer_map&) = delete;
    ~basic_serializer_map();

    // Registers `s`; a type registered before keeps its first serializer. Returns whether `s`
    // was added.
    bool insert(const basic_serializer* s);
    // The serializer registered for `type`, or null.
    const basic_serializer* tfind(const kelvo::serialization::extended_type_info& type) const;
    // Removes `s` if it is the one registered for its type.
    void erase(const basic_serializer* s) noexcept;

    bool empty() const noexcept { return map_.empty(); }

private:
    std::set<const basic_serializer*, type_info_pointer_compare> map_;
};

}  // namespace kelvo::archive::detail

#endif
