#include <kelvo/archive/detail/virtual_base_claims.hpp>

namespace kelvo::archive::detail {

namespace {

bool same_type(const std::type_info* a, const std::type_info& b) noexcept {
    return a == &b || *a == b;
}

}  // namespace

bool virtual_base_claims::claim(const void* part, const std::type_info& type, part_finder find) {
    for (const claimed& c : claims_)
        if (c.part == part && same_type(c.type, type)) return false;
    const std::size_t owner = owner_of(part, type, find);
    if (owner == objects_.size()) return true;
    claims_.push_back(claimed{part, &type, owner});
    return true;
}

// The outermost watched object whose part of that type is `part`. An object that only holds
// it in a member, or lies elsewhere, has no such part, or another one. The offset of the part
// found in one object of a type is tried first on the next object of that type: it holds for
// every complete object of the type. Where it does not (the object is itself a base part of a
// larger one), the part is looked for afresh.
std::size_t virtual_base_claims::owner_of(const void* part, const std::type_info& type,
                                          part_finder find) {
    const auto at = reinterpret_cast<std::uintptr_t>(part);
    for (std::size_t i = 0; i != objects_.size(); ++i) {
        const open_object& o = objects_[i];
        if (at < o.lo || at >= o.hi) continue;
        const part_offset* known = known_offset(o.type->type(), type);
        if (known != nullptr) {
            if (!known->holds) continue;
            if (o.lo + static_cast<std::uintptr_t>(known->offset) == at) return i;
        }
        const void* found = find(*o.type, reinterpret_cast<const void*>(o.lo));
        if (known == nullptr) {
            const auto offset = static_cast<std::ptrdiff_t>(
                reinterpret_cast<std::uintptr_t>(found) - o.lo);
            offsets_.push_back(part_offset{&o.type->type(), &type, found != nullptr, offset});
        }
        if (found == part) return i;
    }
    return objects_.size();
}

const virtual_base_claims::part_offset* virtual_base_claims::known_offset(
    const std::type_info& object, const std::type_info& part) const noexcept {
    for (const part_offset& k : offsets_)
        if (same_type(k.object, object) && same_type(k.part, part))
            return &k;
    return nullptr;
}

// The claims of an object that is done: all were made after it began, so they lie among the
// claims made since then, mixed with those of objects it lies in, which stay.
void virtual_base_claims::forget_claims_of(std::size_t owner, std::size_t from) noexcept {
    std::size_t kept = from;
    for (std::size_t i = from; i != claims_.size(); ++i)
        if (claims_[i].owner != owner) claims_[kept++] = claims_[i];
    claims_.resize(kept);
}

}  // namespace kelvo::archive::detail
