#ifndef KELVO_ARCHIVE_DETAIL_COMMON_IARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_COMMON_IARCHIVE_HPP

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/interface_iarchive.hpp>

namespace kelvo::archive::detail {

// The frame of every input archive: forwards each token slot of the core part to the concrete
// archive's load_override, resolved at compile time.
template <class Archive>
class common_iarchive : public basic_iarchive, public interface_iarchive<Archive> {
public:
    static constexpr bool requires_names = false;
    static constexpr bool bitwise_arrays = false;

    // Element boundaries of a named item; only the XML archive has something to do there.
    void load_start(const char*) { check_usable(); }
    void load_end(const char*) { check_usable(); }

    void vload(version_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(object_id_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(class_id_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(class_id_optional_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(class_name_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(tracking_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }

protected:
    explicit common_iarchive(unsigned int flags = 0) : basic_iarchive(flags) {}
};

}  // namespace kelvo::archive::detail

#endif
