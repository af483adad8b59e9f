#ifndef KELVO_ARCHIVE_BINARY_WOARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_BINARY_WOARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <cstdint>
#include <optional>
#include <ostream>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_binary_oarchive.hpp>
#include <kelvo/archive/basic_binary_oprimitive.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>

namespace kelvo::archive {

// The wide binary output archive on any concrete class `Archive` derived from it: the
// primitive first (built first, destroyed last), then the format layer.
template <class Archive>
class binary_woarchive_impl : public basic_binary_oprimitive<Archive, std::wostream>,
                              public basic_binary_oarchive<Archive> {
public:
    using basic_binary_oarchive<Archive>::This;

    // Writes the whole header: signature and version, then sizes and byte-order probe. It goes
    // through this class's own save functions, so that the constructor can call it before the
    // concrete archive exists.
    void init();

    // The primitive's values and blocks, refused once an operation has failed.
    template <class T>
    void save(const T& t) {
        this->check_usable();
        basic_binary_oprimitive<Archive, std::wostream>::save(t);
    }
    void save_binary(const void* address, std::size_t count) {
        this->check_usable();
        basic_binary_oprimitive<Archive, std::wostream>::save_binary(address, count);
    }

    // The last step of close(): hands everything written to the stream's destination and
    // gives the stream its locale back; a write that failed throws
    // archive_exception(stream_error).
    void finish_output() {
        try {
            write_checksum();
        } catch (...) {
            release_stream();
            throw;
        }
        if (!release_stream()) throw archive_exception(archive_exception::stream_error);
    }
    // Gives the stream its own buffer back, then as the primitive's.
    bool release_stream() noexcept {
        checksum.reset();
        return basic_binary_oprimitive<Archive, std::wostream>::release_stream();
    }

protected:
    // Builds the primitive (which installs the pass-through facet unless `flags` has
    // no_codecvt) and the core part, which keeps the whole `flags` word; then writes the
    // header unless `flags` has no_header.
    binary_woarchive_impl(std::wostream& os, unsigned int flags)
        : basic_binary_oprimitive<Archive, std::wostream>(os, (flags & no_codecvt) != 0),
          basic_binary_oarchive<Archive>(flags) {
        this->note_stream(this->stream, false);
        if ((flags & integrity_check) != 0) checksum.emplace(this->stream);
        this->begin_archive(*this);
    }
    // Without close(), the checksum of an archive that did not fail is written here, quietly.
    ~binary_woarchive_impl() override;

private:
    // With integrity_check: hands everything to the counting buffer, gives the stream its own
    // buffer back and writes, uncounted, one unit holding the native image of the CRC-32C of
    // every unit before it.
    void write_checksum();

    std::optional<detail::output_checksum> checksum;
};

}  // namespace kelvo::archive

#endif
