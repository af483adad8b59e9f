#ifndef KELVO_ARCHIVE_BINARY_WIARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_BINARY_WIARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_binary_iarchive.hpp>
#include <kelvo/archive/basic_binary_iprimitive.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>
#include <kelvo/archive/detail/stream_at_start.hpp>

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
    void init() {
        this->short_read_fails = false;
        try {
            basic_binary_iarchive<Archive>::init();
        } catch (const archive_exception& e) {
            // An empty stream holds no header, as any other that is no archive of this format.
            // (Told only once the header does not read: a buffer that delivers characters
            // without underflow may look empty to a peek.)
            if (empty_at_start && e.code == archive_exception::stream_error)
                throw archive_exception(archive_exception::invalid_signature);
            throw;
        }
        basic_binary_iprimitive<Archive, std::wistream>::init();
        this->short_read_fails = true;
    }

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
    void check_ending() {
        if (checksum) check_checksum();
        basic_binary_iprimitive<Archive, std::wistream>::check_ending();
    }
    // Gives the stream its own buffer back, then as the primitive's.
    void release_stream() noexcept {
        checksum.reset();
        basic_binary_iprimitive<Archive, std::wistream>::release_stream();
    }

protected:
    // Builds the primitive (which installs the pass-through facet unless `flags` has
    // no_codecvt) and the core part, which keeps the whole `flags` word; then reads and
    // checks the header unless `flags` has no_header.
    binary_wiarchive_impl(std::wistream& is, unsigned int flags)
        : basic_binary_iprimitive<Archive, std::wistream>(is, (flags & no_codecvt) != 0),
          basic_binary_iarchive<Archive>(flags) {
        this->note_stream(this->stream, false);
        detail::refuse_failed_stream(this->stream);
        empty_at_start = detail::stream_is_empty(this->stream);
        if ((flags & integrity_check) != 0) checksum.emplace(this->stream);
        this->begin_archive(*this);
    }

private:
    bool empty_at_start = false;  // the stream held nothing when the archive was made

    void check_checksum() {
        this->check_stream();
        const std::uint32_t crc = checksum->counted();
        wchar_t unit = 0;
        std::size_t got = 0;
        {
            const detail::suspended_exceptions<std::wistream> suspended(this->stream);
            got = detail::read_wide_block(this->stream, &unit, 1);
        }
        std::uint32_t stored = 0;
        std::memcpy(&stored, &unit, sizeof stored);
        if (got != 1 || stored != crc)
            throw archive_exception(archive_exception::integrity_check_failed);
    }

    std::optional<detail::input_checksum> checksum;
};

}  // namespace kelvo::archive

#endif
