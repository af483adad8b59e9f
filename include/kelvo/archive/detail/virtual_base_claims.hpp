#ifndef KELVO_ARCHIVE_DETAIL_VIRTUAL_BASE_CLAIMS_HPP
#define KELVO_ARCHIVE_DETAIL_VIRTUAL_BASE_CLAIMS_HPP

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

// The base part of type P of `object`, a class object of type `type` (complete or not), or
// null when P is not a base of that type.
using part_finder = const void* (*)(const kelvo::serialization::extended_type_info& type,
                                    const void* object);

// Which virtual base parts have been saved or loaded already, so that each is serialized once
// in the object it belongs to: a diamond's two sides both name their shared virtual base, and
// the first to reach it serializes it. Saving and loading run the same serialize functions in
// the same order, so the two sides decide alike without anything stored for it.
//
// A virtual base part belongs to the outermost class object being serialized of which it is
// a base part: its most-derived object. The claim is forgotten when that object is done, so
// that another object at the same address later (a temporary saved or loaded in a loop, or one
// object saved twice) serializes its virtual bases again. Only class objects that can have
// virtual bases (those that are not standard-layout) are watched.
class KELVO_SERIALIZATION_DECL virtual_base_claims {
public:
    // A class object of `type` and `size` bytes at `object` begins or ends being serialized;
    // they nest.
    void open(const void* object, std::size_t size,
              const kelvo::serialization::extended_type_info& type) {
        const auto lo = reinterpret_cast<std::uintptr_t>(object);
        objects_.push_back(open_object{lo, lo + size, &type, claims_.size()});
    }
    void close() noexcept {
        const open_object done = objects_.back();
        objects_.pop_back();
        if (claims_.size() != done.claims_before)
            forget_claims_of(objects_.size(), done.claims_before);
    }

    // Whether the virtual base part of type `type` at `part` is reached for the first time in
    // its most-derived object; if so, it is claimed. `find` finds parts of that type. A part
    // whose most-derived object is not watched (saved by means other than as a class object)
    // is never claimed: it is serialized each time, on both sides alike.
    bool claim(const void* part, const std::type_info& type, part_finder find);

private:
    struct open_object {
        std::uintptr_t lo;
        std::uintptr_t hi;
        const kelvo::serialization::extended_type_info* type;
        std::size_t claims_before;  // claims_.size() when it began
    };
    struct claimed {
        const void* part;
        const std::type_info* type;
        std::size_t owner;  // index in objects_ of its most-derived object
    };
    // Where the part of type `part` lies in a complete object of type `object`, found once
    // (the search throws and catches a pointer); `holds` is false when it is no base.
    struct part_offset {
        const std::type_info* object;
        const std::type_info* part;
        bool holds;
        std::ptrdiff_t offset;
    };

    // The index in objects_ of the most-derived object of `part`, or objects_.size().
    std::size_t owner_of(const void* part, const std::type_info& type, part_finder find);
    const part_offset* known_offset(const std::type_info& object,
                                    const std::type_info& part) const noexcept;
    // Forgets the claims of the object at `owner`, all made since claims_[from].
    void forget_claims_of(std::size_t owner, std::size_t from) noexcept;

    std::vector<open_object> objects_;
    // In the order claimed. Only the claims of the most-derived objects being serialized now
    // are kept, a few for each: they are searched one by one.
    std::vector<claimed> claims_;
    std::vector<part_offset> offsets_;
};

}  // namespace kelvo::archive::detail

#endif
