/*
 * Cuts one piece, the characters up to a delimiter, out of a wide stream buffer and leaves it as
 * the range first_ to last_. When the buffer already holds the delimiter, take points the range
 * straight into the get area; otherwise copy gathers the characters in copy_. The range is
 * therefore good only until the buffer is read again or the next piece is taken. How a piece ended
 * comes back as a piece_end, which reached_delimiter turns into stream state.
 */
#include <kelvo/archive/detail/xml_piece_reader.hpp>

#include <algorithm>
#include <cwchar>
#include <vector>

#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>

namespace kelvo::archive::detail {

namespace {

using area = get_area<wchar_t, std::char_traits<wchar_t>>;
using traits = std::char_traits<wchar_t>;
using int_type = traits::int_type;

// A piece is copied in blocks of this many characters and joined once its length is known,
// so that a long one is held at its exact size rather than at up to three times that while
// a growing string reallocates.
constexpr std::size_t block_chars = xml_piece_reader::kept_capacity;

}  // namespace

// The end of input and an exception both return eof, so a caller has to look at `failed` to tell
// them apart; it is set here but not cleared.
xml_piece_reader::int_type xml_piece_reader::peek(std::wstreambuf& sb, bool& failed) noexcept {
    try {
        return sb.sgetc();
    } catch (...) {
        failed = true;
        return traits::eof();
    }
}

void xml_piece_reader::bump(std::wstreambuf& sb, bool& failed) noexcept {
    try {
        sb.sbumpc();
    } catch (...) {
        failed = true;
    }
}

xml_piece_reader::piece_end xml_piece_reader::take(std::wistream& is, wchar_t delimiter,
                                                   std::size_t limit, bool take_delimiter,
                                                   bool after_lt) {
    // An early return then leaves an empty range, not one into the previous piece.
    first_ = last_ = nullptr;
    std::wstreambuf* const sb = is.rdbuf();
    if (sb == nullptr) return piece_end::buffer_failed;
    if (std::wostream* const tied = is.tie()) tied->flush();
    // The caller has already consumed the '<', so the piece cannot be a plain view of the buffer
    // and has to be rebuilt in copy_.
    if (after_lt) return copy(*sb, delimiter, limit, take_delimiter, true);
    area::view v;
    int_type next;
    try {
        if (!area::held_or_refill(*sb, v, next)) return piece_end::end_of_input;
    } catch (...) {
        return piece_end::buffer_failed;
    }
    if (!v.empty()) {
        // The delimiter counts towards the limit: with a limit of 10 it is found at offset 9 at
        // the latest, after a piece of 9 characters.
        const std::size_t scan = std::min(v.size(), limit);
        const wchar_t* const at = std::wmemchr(v.first, delimiter, scan);
        if (at != nullptr) {
            first_ = v.first;
            last_ = at;
            const auto n = static_cast<std::size_t>(at - v.first);
            area::consume(*sb, take_delimiter ? n + 1 : n);
            return piece_end::delimiter;
        }
    }
    return copy(*sb, delimiter, limit, take_delimiter, false);
}

xml_piece_reader::piece_end xml_piece_reader::copy(std::wstreambuf& sb, wchar_t delimiter,
                                                   std::size_t limit, bool take_delimiter,
                                                   bool after_lt) {
    copy_.clear();
    if (copy_.capacity() < block_chars) copy_.reserve(block_chars);
    if (after_lt) copy_.push_back(L'<');
    std::vector<std::wstring> full_blocks;
    std::size_t total = 0;
    bool found = false;
    bool failed = false;
    // Stands when the loop runs out at the limit; the other endings overwrite it.
    piece_end end = piece_end::too_long;
    const auto append = [&](const wchar_t* from, std::size_t n) {
        while (n > 0) {
            // A full block is set aside only when more characters arrive, so a piece of exactly
            // block_chars stays in copy_ and needs no joining.
            if (copy_.size() == block_chars) {
                full_blocks.push_back(std::move(copy_));
                copy_ = std::wstring();
                copy_.reserve(block_chars);
            }
            const std::size_t step = std::min(n, block_chars - copy_.size());
            copy_.append(from, step);
            from += step;
            n -= step;
        }
    };
    while (total < limit) {
        area::view v;
        int_type c;
        try {
            if (!area::held_or_refill(sb, v, c)) {
                end = piece_end::end_of_input;
                break;
            }
        } catch (...) {
            end = piece_end::buffer_failed;
            break;
        }
        if (v.empty()) {
            // A buffer without a get area: one character at a time.
            const wchar_t ch = traits::to_char_type(c);
            ++total;
            // A delimiter that is not taken stays in the buffer for the next read.
            if (ch != delimiter || take_delimiter) bump(sb, failed);
            if (failed) {
                end = piece_end::buffer_failed;
                break;
            }
            if (ch == delimiter) {
                found = true;
                break;
            }
            append(&ch, 1);
            continue;
        }
        const std::size_t scan = std::min(v.size(), limit - total);
        const wchar_t* const at = std::wmemchr(v.first, delimiter, scan);
        const std::size_t n = at != nullptr ? static_cast<std::size_t>(at - v.first) : scan;
        append(v.first, n);
        total += n;
        if (at != nullptr) {
            area::consume(sb, take_delimiter ? n + 1 : n);
            ++total;
            found = true;
            break;
        }
        area::consume(sb, n);
    }
    if (!full_blocks.empty()) {
        std::wstring joined;
        // The total leaves out a '<' put in front, hence the extra one.
        joined.reserve(total + 1);
        for (std::wstring& b : full_blocks) {
            joined.append(b);
            // Swapping with an empty string gives the block's memory back at once, where clear()
            // could keep it.
            std::wstring().swap(b);
        }
        joined.append(copy_);
        copy_.swap(joined);
    }
    if (found) end = piece_end::delimiter;
    first_ = copy_.data();
    last_ = copy_.data() + copy_.size();
    return end;
}

// A piece that is too long sets the same bits as the end of input.
bool xml_piece_reader::reached_delimiter(std::wistream& is, piece_end end) {
    if (end == piece_end::delimiter) return true;
    set_state_quietly(is, end == piece_end::buffer_failed
                              ? std::ios_base::badbit
                              : std::ios_base::eofbit | std::ios_base::failbit);
    return false;
}

}  // namespace kelvo::archive::detail
