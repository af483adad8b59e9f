#ifndef KELVO_ARCHIVE_BASIC_BINARY_OARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_BINARY_OARCHIVE_HPP

#include <cstdint>
#include <string>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/common_oarchive.hpp>

namespace kelvo::archive {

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
    void init() {
        const std::string signature(ARCHIVE_SIGNATURE());
        this->end_preamble();
        this->This()->save(signature);
        const auto version = static_cast<unsigned char>(ARCHIVE_VERSION() % 256);
        this->end_preamble();
        this->This()->save(version);
    }

    // Only the low 8 bits of a version are kept.
    void save_override(const version_type& t, int) {
        this->end_preamble();
        this->This()->save(static_cast<unsigned char>(t.value() & 0xFFu));
    }
    void save_override(const object_id_type& t, int) {
        this->end_preamble();
        this->This()->save(static_cast<std::uint32_t>(t.value()));
    }
    void save_override(const object_reference_type& t, int) {
        this->end_preamble();
        this->This()->save(static_cast<std::uint32_t>(t.value()));
    }
    // Only the low 16 bits of a class id are kept.
    void save_override(const class_id_type& t, int) {
        this->end_preamble();
        this->This()->save(narrow_class_id(t.value()));
    }
    void save_override(const class_id_reference_type& t, int) {
        this->end_preamble();
        this->This()->save(narrow_class_id(t.value()));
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
    static std::int16_t narrow_class_id(std::int32_t id) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(id & 0xFFFF));
    }
};

}  // namespace kelvo::archive

#endif
