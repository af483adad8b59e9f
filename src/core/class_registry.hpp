#ifndef KELVO_SRC_CORE_CLASS_REGISTRY_HPP
#define KELVO_SRC_CORE_CLASS_REGISTRY_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

// Where a class occurs: by value, or through a pointer. Each has its own tracking, told with
// the class's first occurrence there.
enum occurrence : int { by_value = 0, by_pointer = 1 };

// The id of no class.
inline constexpr std::int32_t no_class = -1;

// What an archive has told, or been told, about one class.
struct class_description {
    const kelvo::serialization::extended_type_info* type;
    bool described[2] = {false, false};  // its tracking is told for this occurrence
    bool tracked[2] = {false, false};
};

// The classes an archive has met, by class id (the order of their first occurrence), and the
// id of each by type slot. Both directions keep one, each with entries of its own kind
// (derived from class_description).
template <class Entry>
class class_registry {
public:
    // The id of `type`, or no_class if it has none yet.
    std::int32_t find(const kelvo::serialization::extended_type_info& type) const noexcept {
        const std::size_t slot = type.slot();
        return slot < id_of_slot_.size() ? id_of_slot_[slot] : no_class;
    }
    // Gives `type`, which has no id yet, the next one, with `entry`; returns the id. The
    // registry is unchanged if memory runs out.
    std::int32_t add(const kelvo::serialization::extended_type_info& type, const Entry& entry) {
        const std::size_t slot = type.slot();
        if (slot >= id_of_slot_.size()) id_of_slot_.resize(slot + 1, no_class);
        const auto id = static_cast<std::int32_t>(entries_.size());
        entries_.push_back(entry);
        id_of_slot_[slot] = id;
        return id;
    }

    std::size_t size() const noexcept { return entries_.size(); }
    Entry& operator[](std::size_t id) noexcept { return entries_[id]; }
    const Entry& operator[](std::size_t id) const noexcept { return entries_[id]; }

private:
    std::vector<Entry> entries_;
    std::vector<std::int32_t> id_of_slot_;
};

}  // namespace kelvo::archive::detail

#endif
