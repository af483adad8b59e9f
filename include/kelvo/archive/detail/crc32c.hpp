#ifndef KELVO_ARCHIVE_DETAIL_CRC32C_HPP
#define KELVO_ARCHIVE_DETAIL_CRC32C_HPP

// CRC-32C (the Castagnoli polynomial 0x1EDC6F41, reflected: 0x82F63B78; initial value and
// final XOR 0xFFFFFFFF), the checksum of the archives' integrity check. Where the processor
// has SSE4.2 (asked once, at run time) its crc32 instruction computes it; elsewhere a table
// does, with the same results.

#include <cstddef>
#include <cstdint>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// Extends a running CRC-32C register (not yet inverted) over `size` bytes.
KELVO_WSERIALIZATION_DECL std::uint32_t crc32c_extend(std::uint32_t reg, const void* data,
                                                      std::size_t size) noexcept;
// The same by table alone, whatever the processor.
KELVO_WSERIALIZATION_DECL std::uint32_t crc32c_extend_portable(std::uint32_t reg, const void* data,
                                                               std::size_t size) noexcept;
// Whether crc32c_extend uses the processor's instruction.
KELVO_WSERIALIZATION_DECL bool crc32c_in_hardware() noexcept;

// The CRC-32C of the bytes given so far.
class crc32c {
public:
    void update(const void* data, std::size_t size) noexcept {
        reg_ = crc32c_extend(reg_, data, size);
    }
    std::uint32_t value() const noexcept { return ~reg_; }

private:
    std::uint32_t reg_ = 0xFFFFFFFFu;
};

}  // namespace kelvo::archive::detail

#endif
