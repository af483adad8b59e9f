#ifndef KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP

#include <kelvo/archive/detail/basic_oarchive.hpp>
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

    // A save made by application code begins a top-level operation; one made inside a
    // serialize function is part of the operation around it. Once an exception has left a
    // top-level save, every further save throws it again.
    template <class T>
    Archive& operator<<(const T& t) {
        basic_oarchive& core = *This();
        if (core.in_operation()) {
            save_item(*This(), t);
            return *This();
        }
        core.begin_operation();
        try {
            save_item(*This(), t);
        } catch (...) {
            core.fail_operation();
            throw;
        }
        core.end_operation();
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
