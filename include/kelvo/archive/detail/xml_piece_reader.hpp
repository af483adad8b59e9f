#ifndef KELVO_ARCHIVE_DETAIL_XML_PIECE_READER_HPP
#define KELVO_ARCHIVE_DETAIL_XML_PIECE_READER_HPP

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// Takes the pieces of an XML document from a wide stream's buffer: the characters up to a
// delimiter. The XML scanner and the XML grammar read through it, so both see the same
// pieces and leave the stream in the same place and state.
//
// The characters are taken from the stream buffer directly, so the stream's exception mask
// never turns a failed piece into an exception of the stream's own: the caller reports it
// with one of the library's exceptions. A buffer that throws ends the piece as failed.
class KELVO_WSERIALIZATION_DECL xml_piece_reader {
public:
    enum class piece_end { delimiter, end_of_input, buffer_failed, too_long };

    // The most characters of storage kept between pieces; longer storage is given back, so
    // that one large piece does not keep it.
    static constexpr std::size_t kept_capacity = 16384;

    // Takes the characters up to `delimiter` (at most `limit` of them, the delimiter
    // included), and the delimiter too when `take_delimiter`. `after_lt` puts a '<' a text
    // value took before them (not counted in `limit`). On delimiter, [first(), last()) are the
    // characters before it: where the buffer's get area holds them when they lie there whole,
    // otherwise copied; either stays valid until the next call on the buffer or the reader.
    // On any other end they are the characters taken.
    piece_end take(std::wistream& is, wchar_t delimiter, std::size_t limit, bool take_delimiter,
                   bool after_lt);
    // Whether a piece ended at its delimiter; sets the stream's state for one that did not:
    // badbit for a buffer that failed, eofbit and failbit for input that ended early.
    static bool reached_delimiter(std::wistream& is, piece_end end);

    // The buffer's next character, not taken, or eof. A refill that throws (a file stream's
    // buffer does for octets its facet refuses) sets `failed`.
    using int_type = std::wstreambuf::int_type;
    static int_type peek(std::wstreambuf& sb, bool& failed) noexcept;
    // Takes the character peek() returned; a buffer that throws sets `failed`.
    static void bump(std::wstreambuf& sb, bool& failed) noexcept;

    const wchar_t* first() const noexcept { return first_; }
    const wchar_t* last() const noexcept { return last_; }

    // Gives back the storage of a long piece.
    void release_long() noexcept {
        if (copy_.capacity() > kept_capacity) std::wstring().swap(copy_);
    }

private:
    piece_end copy(std::wstreambuf& sb, wchar_t delimiter, std::size_t limit, bool take_delimiter,
                   bool after_lt);

    const wchar_t* first_ = nullptr;
    const wchar_t* last_ = nullptr;
    // A piece that spans refills, copied.
    std::wstring copy_;
};

}  // namespace kelvo::archive::detail

#endif
