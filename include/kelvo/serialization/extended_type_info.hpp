#ifndef KELVO_SERIALIZATION_EXTENDED_TYPE_INFO_HPP
#define KELVO_SERIALIZATION_EXTENDED_TYPE_INFO_HPP

#include <kelvo/config.hpp>

#include <atomic>
#include <cstddef>
#include <typeindex>
#include <typeinfo>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/serialization/tracking.hpp>

namespace kelvo::serialization {

// The identity of a serializable type, and the name it is exported under (if any), which is
// what an archive stores to name the dynamic type behind a polymorphic pointer. It also carries
// the type's current version and tracking level, and the hooks with which an archive creates,
// destroys and converts objects of the type without knowing it at compile time.
//
// Identity is the type's std::type_info compared by value, so two descriptions of the same type
// made in different shared modules compare equal.
class KELVO_SERIALIZATION_DECL extended_type_info {
public:
    extended_type_info(const std::type_info& type, const char* key) noexcept
        : type_(&type), key_(key) {}
    extended_type_info(const std::type_info& type, const char* key, unsigned int version,
                       tracking_level tracking, bool abstract = false) noexcept
        : type_(&type), key_(key), version_(version), tracking_(tracking), abstract_(abstract) {}
    extended_type_info(const extended_type_info&) = delete;
    extended_type_info& operator=(const extended_type_info&) = delete;
    virtual ~extended_type_info();

    const std::type_info& type() const noexcept { return *type_; }
    // The exported name, or null for a type that has none.
    const char* get_key() const noexcept { return key_; }
    // The version the program writes and the newest it reads.
    unsigned int version() const noexcept { return version_; }
    tracking_level tracking() const noexcept { return tracking_; }
    // Whether objects saved by value get an object id, so that a pointer saved after them
    // refers to them: always for track_always, and for track_selectively when some module of
    // the process serializes the type through pointers. Never for an abstract class: its
    // objects by value are base parts, and a pointer to one names the complete object.
    bool tracked_by_value() const;

    // Records that some module serializes `type` through pointers; the pointer serializers
    // do it while the module starts (at program start, or when a plugin is loaded).
    static void note_pointer_use(const std::type_info& type);
    static bool serialized_through_pointers(const std::type_info& type);

    // A small number for this type, the same for every description of it in the process; an
    // archive indexes its per-class tables with it. Inline once assigned: archives ask for it
    // at every object.
    std::size_t slot() const {
        const std::size_t s = slot_.load(std::memory_order_acquire);
        return s != no_slot ? s : assign_slot();
    }

    // Creates a default-constructed object of the type on the heap. Throws
    // archive_exception::unregistered_class for a type that cannot be created (abstract, or a
    // description without a typed hook).
    virtual void* construct() const;
    // Destroys an object made by construct().
    virtual void destroy(void* p) const noexcept;
    // Throws `p` as a pointer to the type, so that a handler for a pointer to one of its bases
    // receives the converted address. Does nothing for a description without a typed hook.
    virtual void throw_pointer(void* p) const;

    // Makes this description findable by its key (a type exported under that key); returns
    // whether it is the first under the key. A key taken already by another type names
    // neither from then on (see find).
    bool register_key() const;
    // Removes this description from the key registry if it is the one registered there.
    void unregister_key() const noexcept;
    // The description exported under `key`, or null. Throws archive::duplicate_export_key
    // when two different types are registered under the key.
    static const extended_type_info* find(const char* key);

    bool operator<(const extended_type_info& rhs) const noexcept {
        return std::type_index(*type_) < std::type_index(*rhs.type_);
    }
    bool operator==(const extended_type_info& rhs) const noexcept {
        return std::type_index(*type_) == std::type_index(*rhs.type_);
    }
    bool operator!=(const extended_type_info& rhs) const noexcept { return !(*this == rhs); }

private:
    static constexpr std::size_t no_slot = ~std::size_t(0);

    std::size_t assign_slot() const;

    const std::type_info* type_;
    const char* key_;
    unsigned int version_ = 0;
    tracking_level tracking_ = track_selectively;
    bool abstract_ = false;
    mutable std::atomic<std::size_t> slot_{no_slot};
};

}  // namespace kelvo::serialization

#endif
