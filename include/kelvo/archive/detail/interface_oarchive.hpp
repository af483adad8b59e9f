#ifndef KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP

namespace kelvo::archive::detail {

// The face an output archive shows to application code. It holds no data and no virtual
// functions; it reaches the concrete archive by a static downcast.
template <class Archive>
class interface_oarchive {
public:
    Archive* This() noexcept { return static_cast<Archive*>(this); }
    const Archive* This() const noexcept { return static_cast<const Archive*>(this); }

protected:
    interface_oarchive() = default;
};

}  // namespace kelvo::archive::detail

#endif
