#ifndef KELVO_ARCHIVE_BASIC_BINARY_OARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_BINARY_OARCHIVE_HPP

#include <kelvo/config.hpp>

#include <cstdint>
#include <limits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/common_oarchive.hpp>

namespace kelvo::archive {

template <class Archive>
class binary_woarchive_impl;

// The binary format's archive layer: the header's signature and version, and the spelling of
// each bookkeeping token as one padded unit (a class name as a narrow string). Values go
// through the concrete archive's primitive, reached by This().
template <class Archive>
class basic_binary_oarchive : public detail::common_oarchive<Archive> {
public:
    // Contiguous arrays of arithmetic values go out as one raw block.
    static constexpr bool bitwise_arrays = true;

    // Writes header fields 1 to 3: the signature as a narrow string, then the library
    // version modulo 256 as one byte.
    void init();

    // A version takes one byte: one above 255 throws
    // archive_exception(unsupported_version), writing nothing.
    void save_override(const version_type& t, int) {
        if (t.value() > 0xFFu) throw archive_exception(archive_exception::unsupported_version);
        this->end_preamble();
        this->This()->save(static_cast<unsigned char>(t.value()));
    }
    void save_override(const object_id_type& t, int) {
        this->end_preamble();
        this->This()->save(static_cast<std::uint32_t>(t.value()));
    }
    void save_override(const object_reference_type& t, int) {
        this->end_preamble();
        this->This()->save(static_cast<std::uint32_t>(t.value()));
    }
    // A class id takes a 16-bit signed field: one outside -32768..32767 throws
    // archive_exception(incompatible_native_format), writing nothing.
    void save_override(const class_id_type& t, int) {
        const std::int16_t id = narrow_class_id(t.value());
        this->end_preamble();
        this->This()->save(id);
    }
    void save_override(const class_id_reference_type& t, int) {
        const std::int16_t id = narrow_class_id(t.value());
        this->end_preamble();
        this->This()->save(id);
    }
    // The format leaves optional class ids out.
    void save_override(const class_id_optional_type&, int) {}
    void save_override(const class_name_type& t, int) {
        this->end_preamble();
        this->This()->save(static_cast<const char*>(t));
    }
    void save_override(const tracking_type& t, int) {
        this->end_preamble();
        this->This()->save(static_cast<unsigned char>(t.value() ? 1 : 0));
    }

protected:
    explicit basic_binary_oarchive(unsigned int flags) : detail::common_oarchive<Archive>(flags) {}

private:
    // The implementation layer, reached without the concrete class: the header is written
    // from that layer's constructor, before the concrete archive exists.
    binary_woarchive_impl<Archive>& implementation() {
        return static_cast<binary_woarchive_impl<Archive>&>(*this);
    }

    static std::int16_t narrow_class_id(std::int32_t id) {
        if (id < std::numeric_limits<std::int16_t>::min() ||
            id > std::numeric_limits<std::int16_t>::max())
            throw archive_exception(archive_exception::incompatible_native_format);
        return static_cast<std::int16_t>(id);
    }
};

}  // namespace kelvo::archive

#endif
