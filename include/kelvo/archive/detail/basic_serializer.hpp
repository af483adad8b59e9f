#ifndef KELVO_ARCHIVE_DETAIL_BASIC_SERIALIZER_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_SERIALIZER_HPP

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

// The part every serializer shares: the type it serializes.
class KELVO_SERIALIZATION_DECL basic_serializer {
public:
    basic_serializer(const basic_serializer&) = delete;
    basic_serializer& operator=(const basic_serializer&) = delete;

    const kelvo::serialization::extended_type_info& get_eti() const noexcept { return *eti_; }

protected:
    explicit basic_serializer(const kelvo::serialization::extended_type_info& eti) noexcept
        : eti_(&eti) {}
    ~basic_serializer() = default;

private:
    const kelvo::serialization::extended_type_info* eti_;
};

// Orders serializers by the type they were made for; also compares a serializer with a type.
struct type_info_pointer_compare {
    using is_transparent = void;
    using eti = kelvo::serialization::extended_type_info;

    bool operator()(const basic_serializer* lhs, const basic_serializer* rhs) const noexcept {
        return lhs->get_eti() < rhs->get_eti();
    }
    bool operator()(const basic_serializer* lhs, const eti& rhs) const noexcept {
        return lhs->get_eti() < rhs;
    }
    bool operator()(const eti& lhs, const basic_serializer* rhs) const noexcept {
        return lhs < rhs->get_eti();
    }
};

}  // namespace kelvo::archive::detail

#endif
