#ifndef KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP

#include <kelvo/serialization/detail/save.hpp>

namespace kelvo::archive::detail {

// The face an output archive shows to application code: `oa << x` and `ar & x` save x. It
// holds no data and no virtual functions; it reaches the concrete archive by a static
// downcast.
template <class Archive>
class interface_oarchive {
public:
    static constexpr bool is_saving = true;
    static constexpr bool is_loading = false;

    Archive* This() noexcept { return static_cast<Archive*>(this); }
    const Archive* This() const noexcept { return static_cast<const Archive*>(this); }

    template <class T>
    Archive& operator<<(const T& t) {
        save_item(*This(), t);
        return *This();
    }
    template <class T>
    Archive& operator&(const T& t) {
        return *this << t;
    }

protected:
    interface_oarchive() = default;
};

}  // namespace kelvo::archive::detail

#endif
