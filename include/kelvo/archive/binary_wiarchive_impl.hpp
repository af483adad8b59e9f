#ifndef KELVO_ARCHIVE_BINARY_WIARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_BINARY_WIARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <istream>
#include <optional>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_binary_iarchive.hpp>
#include <kelvo/archive/basic_binary_iprimitive.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>

namespace kelvo::archive {

// The wide binary input archive on any concrete class `Archive` derived from it: the
// primitive first (built first, destroyed last), then the format layer.
template <class Archive>
class binary_wiarchive_impl : public basic_binary_iprimitive<Archive, std::wistream>,
                              public basic_binary_iarchive<Archive> {
public:
    using basic_binary_iarchive<Archive>::This;

    // Reads and checks the whole header; a failed check throws. It goes through this class's
    // own load functions, so that the constructor can call it before the concrete archive
    // exists.
    void init();

    // The primitive's values, strings and blocks, refused once an operation has failed.
    template <class T>
    void load(T& t) {
        this->check_usable();
        basic_binary_iprimitive<Archive, std::wistream>::load(t);
    }
    template <class Ch>
    void load(Ch* s, std::size_t capacity) {
        this->check_usable();
        basic_binary_iprimitive<Archive, std::wistream>::load(s, capacity);
    }
    void load_binary(void* address, std::size_t count) {
        this->check_usable();
        basic_binary_iprimitive<Archive, std::wistream>::load_binary(address, count);
    }

    // close()'s check: with integrity_check, the unit after the last item must hold the
    // CRC-32C of every unit before it (archive_exception(integrity_check_failed) otherwise);
    // then the input must end (see the primitive's check_ending).
    void check_ending();
    // Gives the stream its own buffer back, then as the primitive's.
    void release_stream() noexcept {
        checksum.reset();
        basic_binary_iprimitive<Archive, std::wistream>::release_stream();
    }

protected:
    // Builds the primitive (which installs the pass-through facet unless `flags` has
    // no_codecvt) and the core part, which keeps the whole `flags` word; then reads and
    // checks the header unless `flags` has no_header.
    binary_wiarchive_impl(std::wistream& is, unsigned int flags);

private:
    bool empty_at_start = false;  // the stream held nothing when the archive was made

    void check_checksum();

    std::optional<detail::input_checksum> checksum;
};

}  // namespace kelvo::archive

#endif
