#include <kelvo/archive/detail/crc32c.hpp>

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define KELVO_CRC32C_X86 1
#endif

namespace kelvo::archive::detail {

namespace {

constexpr std::uint32_t polynomial = 0x82F63B78u;  // 0x1EDC6F41, bits reversed

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r >> 1) ^ ((r & 1u) != 0 ? polynomial : 0u);
        table[i] = r;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

#ifdef KELVO_CRC32C_X86
// The instruction takes 3 cycles per 8 bytes but can start one every cycle, so long inputs
// are cut into blocks of three lanes computed side by side. The CRC register is linear: the
// register after lanes a, b, c is shift(shift(crc(r, a)) ^ crc(0, b)) ^ crc(0, c), where
// shift applies as many zero bytes as a lane holds, a linear map of the register given by 4
// tables of 256. Lanes of 256 bytes measured fastest here: longer ones, three streams further
// apart, read memory more slowly.

using bit_matrix = std::array<std::uint32_t, 32>;  // entry i: the image of bit i

constexpr std::uint32_t apply(const bit_matrix& m, std::uint32_t v) {
    std::uint32_t r = 0;
    for (std::size_t i = 0; v != 0; ++i, v >>= 1)
        if ((v & 1u) != 0) r ^= m[i];
    return r;
}

constexpr bit_matrix squared(const bit_matrix& m) {
    bit_matrix r{};
    for (std::size_t i = 0; i < 32; ++i)
        r[i] = apply(m, m[i]);
    return r;
}

// The map of appending `lane_bytes` zero bytes, as tables by byte of the register.
struct lane_shift {
    std::array<std::array<std::uint32_t, 256>, 4> by_byte{};

    constexpr explicit lane_shift(std::size_t lane_bytes) {
        bit_matrix m{};  // one zero bit
        m[0] = polynomial;
        for (std::size_t i = 1; i < 32; ++i)
            m[i] = std::uint32_t{1} << (i - 1);
        for (std::size_t bits = 1; bits < 8 * lane_bytes; bits *= 2)
            m = squared(m);
        for (std::size_t b = 0; b < 4; ++b)
            for (std::uint32_t v = 0; v < 256; ++v)
                by_byte[b][v] = apply(m, v << (8 * b));
    }

    constexpr std::uint32_t operator()(std::uint32_t r) const {
        return by_byte[0][r & 0xFFu] ^ by_byte[1][(r >> 8) & 0xFFu] ^
               by_byte[2][(r >> 16) & 0xFFu] ^ by_byte[3][r >> 24];
    }
};

constexpr std::size_t lane_bytes = 256;
constexpr lane_shift shift_lane(lane_bytes);

// Extends the register over blocks of three lanes while they last.
__attribute__((target("sse4.2"))) inline std::uint64_t extend_lanes(std::uint64_t r,
                                                                    const unsigned char*& p,
                                                                    std::size_t& size) {
    for (; size >= 3 * lane_bytes; size -= 3 * lane_bytes, p += 3 * lane_bytes) {
        std::uint64_t a = r;
        std::uint64_t b = 0;
        std::uint64_t c = 0;
        for (std::size_t i = 0; i < lane_bytes; i += 8) {
            std::uint64_t wa, wb, wc;
            std::memcpy(&wa, p + i, 8);
            std::memcpy(&wb, p + lane_bytes + i, 8);
            std::memcpy(&wc, p + 2 * lane_bytes + i, 8);
            a = _mm_crc32_u64(a, wa);
            b = _mm_crc32_u64(b, wb);
            c = _mm_crc32_u64(c, wc);
        }
        const auto ab = shift_lane(static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b);
        r = shift_lane(ab) ^ static_cast<std::uint32_t>(c);
    }
    return r;
}

__attribute__((target("sse4.2"))) std::uint32_t extend_sse42(std::uint32_t reg, const void* data,
                                                             std::size_t size) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    for (; size != 0 && reinterpret_cast<std::uintptr_t>(p) % 8 != 0; --size)
        reg = _mm_crc32_u8(reg, *p++);
    std::uint64_t r = reg;
    r = extend_lanes(r, p, size);
    for (; size >= 8; size -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        r = _mm_crc32_u64(r, word);
    }
    reg = static_cast<std::uint32_t>(r);
    for (; size != 0; --size)
        reg = _mm_crc32_u8(reg, *p++);
    return reg;
}
#endif

using extender = std::uint32_t (*)(std::uint32_t, const void*, std::size_t) noexcept;

extender choose_extender() noexcept {
#ifdef KELVO_CRC32C_X86
    if (__builtin_cpu_supports("sse4.2")) return &extend_sse42;
#endif
    return &crc32c_extend_portable;
}

// Chosen at the first use, so that archives used during static initialization find it.
extender chosen() noexcept {
    static const extender e = choose_extender();
    return e;
}

}  // namespace

std::uint32_t crc32c_extend_portable(std::uint32_t reg, const void* data,
                                     std::size_t size) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    for (; size != 0; --size)
        reg = (reg >> 8) ^ table[(reg ^ *p++) & 0xFFu];
    return reg;
}

std::uint32_t crc32c_extend(std::uint32_t reg, const void* data, std::size_t size) noexcept {
    return chosen()(reg, data, size);
}

bool crc32c_in_hardware() noexcept {
    return chosen() != &crc32c_extend_portable;
}

}  // namespace kelvo::archive::detail
