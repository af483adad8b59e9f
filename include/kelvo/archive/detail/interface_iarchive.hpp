#ifndef KELVO_ARCHIVE_DETAIL_INTERFACE_IARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_INTERFACE_IARCHIVE_HPP

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/nvp.hpp>

namespace kelvo::archive::detail {

// The face an input archive shows to application code: `ia >> x` and `ar & x` load x. It
// holds no data and no virtual functions; it reaches the concrete archive by a static
// downcast.
template <class Archive>
class interface_iarchive {
public:
    static constexpr bool is_saving = false;
    static constexpr bool is_loading = true;

    Archive* This() noexcept { return static_cast<Archive*>(this); }
    const Archive* This() const noexcept { return static_cast<const Archive*>(this); }

    template <class T>
    Archive& operator>>(T& t) {
        load_item(*This(), t);
        return *This();
    }
    // A named value made on the spot: ia >> make_nvp("x", x).
    template <class T>
    Archive& operator>>(const kelvo::serialization::nvp<T>& t) {
        load_item(*This(), t);
        return *This();
    }
    template <class T>
    Archive& operator&(T& t) {
        return *this >> t;
    }
    template <class T>
    Archive& operator&(const kelvo::serialization::nvp<T>& t) {
        return *this >> t;
    }

protected:
    interface_iarchive() = default;
};

}  // namespace kelvo::archive::detail

#endif
