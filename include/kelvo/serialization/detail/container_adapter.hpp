#ifndef KELVO_SERIALIZATION_DETAIL_CONTAINER_ADAPTER_HPP
#define KELVO_SERIALIZATION_DETAIL_CONTAINER_ADAPTER_HPP

namespace kelvo::serialization::detail {

// The protected members of a standard container adapter (queue, stack, priority_queue),
// reached through a class derived from it: its container `c` and, for priority_queue, its
// comparison `comp`.
template <class Adapter>
struct adapter_members : Adapter {
    static typename Adapter::container_type& container(Adapter& a) noexcept {
        return a.*(&adapter_members::c);
    }
    static const typename Adapter::container_type& container(const Adapter& a) noexcept {
        return a.*(&adapter_members::c);
    }
    static const auto& compare(const Adapter& a) noexcept { return a.*(&adapter_members::comp); }
};

}  // namespace kelvo::serialization::detail

#endif
