#ifndef KELVO_ARCHIVE_DETAIL_INPUT_EXTENT_HPP
#define KELVO_ARCHIVE_DETAIL_INPUT_EXTENT_HPP

#include <fstream>
#include <ios>
#include <optional>
#include <sstream>
#include <type_traits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>

namespace kelvo::archive::detail {

// Where a stream's input stands and where it ends, in the measure of its buffer's positions
// (characters for a string buffer, bytes for a file): an upper bound of what is left to read.
struct input_extent {
    std::streamoff position = 0;
    std::streamoff end = 0;
    std::streamoff left() const noexcept { return end > position ? end - position : 0; }
};

// Asks the standard string and file buffers only: seeking them to their end and back leaves
// what they deliver next as it was. Any other buffer may not seek, or seeking it may show, so
// it is not asked (nullopt), nor is a stream that is not good. Behind the integrity check's
// counting buffer, the stream's own buffer is asked. A buffer that cannot go back where it
// stood leaves badbit set and throws archive_exception(stream_error).
template <class IStream>
std::optional<input_extent> measure_input(IStream& stream) {
    using char_type = typename IStream::char_type;
    using traits = typename IStream::traits_type;
    using pos_type = typename IStream::pos_type;
    auto* buffer = stream.rdbuf();
    if (!stream.good() || buffer == nullptr) return std::nullopt;
    if constexpr (std::is_same_v<char_type, wchar_t> &&
                  std::is_same_v<traits, std::char_traits<wchar_t>>) {
        if (auto* const counting = dynamic_cast<checksum_inbuf*>(buffer)) {
            buffer = counting->settled_target();
            if (buffer == nullptr) return std::nullopt;
        }
    }
    if (dynamic_cast<std::basic_stringbuf<char_type, traits>*>(buffer) == nullptr &&
        dynamic_cast<std::basic_filebuf<char_type, traits>*>(buffer) == nullptr)
        return std::nullopt;
    const pos_type failed(typename IStream::off_type(-1));
    bool back = false;
    input_extent extent;
    try {
        const pos_type here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        if (here == failed) return std::nullopt;
        const pos_type end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
        back = buffer->pubseekpos(here, std::ios_base::in) == here;
        extent.position = static_cast<std::streamoff>(here);
        extent.end = end == failed ? extent.position : static_cast<std::streamoff>(end);
    } catch (...) {
        back = false;
    }
    if (!back) {
        set_state_quietly(stream, std::ios_base::badbit);
        throw archive_exception(archive_exception::stream_error);
    }
    return extent;
}

}  // namespace kelvo::archive::detail

#endif
