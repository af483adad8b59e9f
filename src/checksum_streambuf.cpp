/*
 * Puts a stream buffer in front of a target wide buffer, one for each direction, and keeps a CRC
 * of the characters that pass. Output gathers short writes in its own area and counts them when
 * they are drained to the target. Input shows the target's own get area without copying and counts
 * characters only after they were read, when settle runs. Until a drain or settle, the CRC and the
 * target's position therefore lag behind the caller.
 */
#include <kelvo/archive/detail/checksum_streambuf.hpp>

#include <kelvo/archive/detail/get_area.hpp>

namespace kelvo::archive::detail {

namespace {

using area = get_area<wchar_t, std::wstreambuf::traits_type>;

const std::wstreambuf::pos_type no_position{std::wstreambuf::off_type(-1)};

}  // namespace

// ---- output

checksum_outbuf::checksum_outbuf(std::wstreambuf& target) noexcept : target_(target) {
    setp(area_, area_ + area_size);
}

bool checksum_outbuf::pass(const char_type* s, std::size_t n) {
    crc_.update(s, n * sizeof(char_type));
    return static_cast<std::size_t>(target_.sputn(s, static_cast<std::streamsize>(n))) == n;
}

bool checksum_outbuf::drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    // Only the pointers are reset; the n characters stay in area_ for pass to read.
    setp(area_, area_ + area_size);
    return n == 0 || pass(area_, n);
}

checksum_outbuf::int_type checksum_outbuf::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    // An eof argument asks only for the drain, and not_eof reports its success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize checksum_outbuf::xsputn(const char_type* s, std::streamsize n) {
    // A block (the archives hand over theirs in blocks) is counted and passed on where it
    // lies; a few characters are collected.
    if (n < direct_block && n <= epptr() - pptr()) {
        traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    if (!drain()) return 0;
    // The area is empty now, so the second call takes the copying path, provided the area can hold
    // any run shorter than direct_block; otherwise this would recurse without end.
    if (n < direct_block) return xsputn(s, n);
    return pass(s, static_cast<std::size_t>(n)) ? n : 0;
}

int checksum_outbuf::sync() {
    if (!drain()) return -1;
    return target_.pubsync();
}

checksum_outbuf::pos_type checksum_outbuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
    // Only a query of the current position is answered, after draining so that the target's
    // position includes the collected characters.
    if (off != 0 || dir != std::ios_base::cur || !drain()) return no_position;
    return target_.pubseekoff(0, std::ios_base::cur, which);
}

void checksum_outbuf::imbue(const std::locale& loc) {
    target_.pubimbue(loc);
}

// ---- input

checksum_inbuf::checksum_inbuf(std::wstreambuf& target) noexcept : target_(target) {}

// Counts the characters read since the last call and moves the target past them. With 100 shown
// and 30 read, the CRC takes 30 and 70 stay shown. The area then starts at the read position, so
// calling again counts nothing twice.
void checksum_inbuf::settle() noexcept {
    const auto n = static_cast<std::size_t>(gptr() - eback());
    if (n == 0) return;
    crc_.update(eback(), n * sizeof(char_type));
    if (own_area_)
        own_area_ = false;  // taken from the target when it was shown
    else
        area::consume(target_, n);
    setg(gptr(), gptr(), egptr());
}

void checksum_inbuf::give_back() noexcept {
    // Only a character taken from the target but not yet read has to go back.
    if (!own_area_ || gptr() == egptr()) return;
    own_area_ = false;
    setg(nullptr, nullptr, nullptr);
    try {
        target_.sputbackc(taken_);
    } catch (...) {
    }
}

std::wstreambuf* checksum_inbuf::settled_target() noexcept {
    settle();
    // With its one taken character still unread, the target stands one ahead of the reader, so no
    // position would be right.
    if (own_area_ && gptr() != egptr()) return nullptr;
    own_area_ = false;
    setg(nullptr, nullptr, nullptr);
    return &target_;
}

checksum_inbuf::int_type checksum_inbuf::underflow() {
    settle();
    area::view held;
    int_type answer;  // the target's own get area, not this answer, says what is there
    area::held_or_refill(target_, held, answer);
    if (!held.empty()) {
        auto* const first = const_cast<char_type*>(held.first);
        setg(first, first, const_cast<char_type*>(held.last));
        return traits_type::to_int_type(*first);
    }
    // The target shows no get area, so one character is taken from it and shown from taken_.
    setg(nullptr, nullptr, nullptr);
    const int_type c = target_.sbumpc();
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    taken_ = traits_type::to_char_type(c);
    own_area_ = true;
    setg(&taken_, &taken_, &taken_ + 1);
    return c;
}

std::streamsize checksum_inbuf::showmanyc() {
    settle();
    return own_area_ ? 0 : target_.in_avail();
}

checksum_inbuf::pos_type checksum_inbuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
    std::wstreambuf* const target = settled_target();
    if (target == nullptr) return no_position;
    return target->pubseekoff(off, dir, which);
}

checksum_inbuf::pos_type checksum_inbuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    std::wstreambuf* const target = settled_target();
    if (target == nullptr) return no_position;
    return target->pubseekpos(pos, which);
}

void checksum_inbuf::imbue(const std::locale& loc) {
    target_.pubimbue(loc);
}

}  // namespace kelvo::archive::detail
