#ifndef KELVO_ARCHIVE_BASIC_BINARY_IARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_BINARY_IARCHIVE_HPP

#include <kelvo/config.hpp>

#include <cstdint>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/common_iarchive.hpp>

namespace kelvo::archive {

template <class Archive>
class binary_wiarchive_impl;

// The binary format's archive layer on input: checks the header's signature and version and
// reads each bookkeeping token back from its padded unit.
template <class Archive>
class basic_binary_iarchive : public detail::common_iarchive<Archive> {
public:
    // Contiguous arrays of arithmetic values come back as one raw block.
    static constexpr bool bitwise_arrays = true;

    // Reads and checks header fields 1 to 3. The archive's version reaches the core part
    // before it is compared, so the core part knows it even when the archive is refused.
    void init();

    void load_override(version_type& t, int) {
        unsigned char v = 0;
        this->This()->load_binary(&v, 1);
        t = version_type(v);
    }
    void load_override(object_id_type& t, int) {
        std::uint32_t id = 0;
        this->This()->load_binary(&id, sizeof id);
        t = object_id_type(id);
    }
    // The 16 stored bits, sign-extended.
    void load_override(class_id_type& t, int) {
        std::int16_t id = 0;
        this->This()->load_binary(&id, sizeof id);
        t = class_id_type(id);
    }
    void load_override(class_id_optional_type&, int) {}
    // The writer stores 0 or 1; any other byte throws archive_exception(stream_error).
    void load_override(tracking_type& t, int) {
        unsigned char b = 0;
        this->This()->load_binary(&b, 1);
        if (b > 1) throw archive_exception(archive_exception::stream_error);
        t = tracking_type(b != 0);
    }

    // A class name into the buffer the core library provides (buffer_size characters). The
    // length is checked before the characters are read, so a hostile length costs nothing.
    void load_override(class_name_type& t, int);

protected:
    explicit basic_binary_iarchive(unsigned int flags) : detail::common_iarchive<Archive>(flags) {}

private:
    // The implementation layer, reached without the concrete class: the header is read from
    // that layer's constructor, before the concrete archive exists.
    binary_wiarchive_impl<Archive>& implementation() {
        return static_cast<binary_wiarchive_impl<Archive>&>(*this);
    }

    // A stored length other than the signature's is refused before any characters are read,
    // so a stream that is no archive at all cannot make the reader buffer it.
    void check_signature();
};

}  // namespace kelvo::archive

#endif
