#ifndef KELVO_ARCHIVE_DETAIL_CHECKSUM_STREAMBUF_HPP
#define KELVO_ARCHIVE_DETAIL_CHECKSUM_STREAMBUF_HPP

// The integrity check's one point of passage: with the integrity_check flag an archive puts a
// stream buffer of its own in front of the stream's buffer for its lifetime, so that every
// wide character it writes or reads, whichever path it takes, passes through one place that
// keeps the CRC-32C of their bytes (each character's 4 bytes in memory order). The stream's
// own buffer, with its conversion facet, stays behind it, so the checksum covers the same
// characters on both sides with and without no_codecvt.

#include <cstdint>
#include <istream>
#include <locale>
#include <optional>
#include <ostream>
#include <streambuf>
#include <type_traits>

#include <kelvo/archive/detail/crc32c.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// Collects characters, counts them and hands them on to `target`.
class KELVO_WSERIALIZATION_DECL checksum_outbuf : public std::wstreambuf {
public:
    explicit checksum_outbuf(std::wstreambuf& target) noexcept;
    checksum_outbuf(const checksum_outbuf&) = delete;
    checksum_outbuf& operator=(const checksum_outbuf&) = delete;

    // Counts and hands on what it holds; false if the target refused some of it.
    bool drain();
    std::uint32_t value() const noexcept { return crc_.value(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;
    int sync() override;
    // Only the position now (what a failure's position needs): the target's, after a drain.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    void imbue(const std::locale& loc) override;

private:
    bool pass(const char_type* s, std::size_t n);

    static constexpr std::size_t area_size = 2048;
    static constexpr std::streamsize direct_block = 256;
    std::wstreambuf& target_;
    crc32c crc_;
    char_type area_[area_size];
};

// Shows the characters `target` holds as its own get area, without copying them, and counts
// those read when the area is used up: `target` stays exactly after what was read, so nothing
// beyond the archive is taken from it. A target without a get area is read a character at a
// time.
class KELVO_WSERIALIZATION_DECL checksum_inbuf : public std::wstreambuf {
public:
    explicit checksum_inbuf(std::wstreambuf& target) noexcept;
    checksum_inbuf(const checksum_inbuf&) = delete;
    checksum_inbuf& operator=(const checksum_inbuf&) = delete;

    // Counts what was read so far and moves the target's read position after it.
    void settle() noexcept;
    // Gives back to the target a character taken from it but not read.
    void give_back() noexcept;
    // For a reader that measures the input by seeking: counts what was read, forgets the view
    // of the target's characters (a seek may replace them) and returns the target, which
    // stands after what was read. Null while a character taken from the target is unread.
    std::wstreambuf* settled_target() noexcept;
    std::uint32_t value() const noexcept { return crc_.value(); }

protected:
    int_type underflow() override;
    std::streamsize showmanyc() override;
    // Seeks the target, after what was read is counted. Whatever is read after a seek that
    // does not come back to where reading stood is counted too, and the checksum then fails:
    // the readers seek only to measure the input, and to find the line of a failure.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    void imbue(const std::locale& loc) override;

private:
    std::wstreambuf& target_;
    crc32c crc_;
    char_type taken_ = 0;    // a character taken from a target without a get area
    bool own_area_ = false;  // whether the get area is taken_
};

// Puts a counting buffer in front of a stream's buffer until detach(), which gives the stream
// its own buffer back with its state as it was (rdbuf() would clear it). A stream without a
// buffer is left alone.
template <class Stream, class Counting>
class stream_checksum {
public:
    explicit stream_checksum(Stream& stream) : stream_(stream) {
        if (stream.rdbuf() == nullptr) return;
        target_ = stream.rdbuf();
        buffer_.emplace(*target_);
        swap_buffer(&*buffer_);
    }
    stream_checksum(const stream_checksum&) = delete;
    stream_checksum& operator=(const stream_checksum&) = delete;
    ~stream_checksum() { detach(); }

    // The CRC-32C of every character that has passed so far.
    std::uint32_t counted() noexcept {
        if (attached()) settle();
        return buffer_ ? buffer_->value() : crc32c().value();
    }

    // Counts what has passed, gives the stream its own buffer back and returns the CRC-32C of
    // every character that passed. Only the first call acts; later ones return the same.
    std::uint32_t detach() noexcept {
        if (!attached()) return counted();
        detached_ = true;
        settle();
        if constexpr (std::is_same_v<Counting, checksum_inbuf>) buffer_->give_back();
        swap_buffer(target_);
        return buffer_->value();
    }
    bool attached() const noexcept { return buffer_.has_value() && !detached_; }

private:
    void settle() noexcept;
    void swap_buffer(std::wstreambuf* to) noexcept {
        const std::ios_base::iostate state = stream_.rdstate();
        stream_.rdbuf(to);
        try {
            stream_.setstate(state);
        } catch (...) {
        }
    }

    Stream& stream_;
    std::wstreambuf* target_ = nullptr;
    std::optional<Counting> buffer_;
    bool detached_ = false;
};

template <>
inline void stream_checksum<std::wostream, checksum_outbuf>::settle() noexcept {
    bool drained = false;
    try {
        drained = buffer_->drain();
    } catch (...) {
    }
    if (!drained) {
        try {
            stream_.setstate(std::ios_base::badbit);
        } catch (...) {
        }
    }
}

template <>
inline void stream_checksum<std::wistream, checksum_inbuf>::settle() noexcept {
    buffer_->settle();
}

using output_checksum = stream_checksum<std::wostream, checksum_outbuf>;
using input_checksum = stream_checksum<std::wistream, checksum_inbuf>;

}  // namespace kelvo::archive::detail

#endif
