#ifndef KELVO_ARCHIVE_DETAIL_STREAM_RELEASE_HPP
#define KELVO_ARCHIVE_DETAIL_STREAM_RELEASE_HPP

// How an output archive lets go of its stream, at close() or at destruction: what the stream
// buffer holds is handed to its destination first, and only then does the stream get its own
// locale back.
//
// The order matters for a buffer that converts characters as it writes them out (a file
// buffer converts through the locale's facet). Imbued with a new locale while it still holds
// output, such a buffer writes that output first; if that write fails (a full disk), it drops
// its converter, and its later close(), or its flush at destruction, then throws
// std::bad_cast. So a buffer whose flush failed is emptied before the locale changes: what it
// holds could not be written and is lost either way, and the failure has been reported (by
// close()) or is left in the stream's badbit. The alternative, leaving the archive's locale in
// the stream, would only move the same fault to the caller's next imbue.

#include <ios>
#include <streambuf>

#include <kelvo/archive/detail/suspended_exceptions.hpp>

namespace kelvo::archive::detail {

// Reaches the put area of any stream buffer, through the members every buffer has.
template <class Char, class Traits>
class put_area_access : public std::basic_streambuf<Char, Traits> {
    using buffer_type = std::basic_streambuf<Char, Traits>;

public:
    // Forgets the characters in the put area that the buffer has not written out.
    static void discard(buffer_type& buffer) noexcept {
        Char* (buffer_type::*const start)() const = &put_area_access::pbase;
        Char* (buffer_type::*const next)() const = &put_area_access::pptr;
        Char* (buffer_type::*const end)() const = &put_area_access::epptr;
        void (buffer_type::*const set)(Char*, Char*) = &put_area_access::setp;
        if ((buffer.*next)() != (buffer.*start)())
            (buffer.*set)((buffer.*start)(), (buffer.*end)());
    }
};

// Hands what the stream buffer holds to its destination, even on a stream that has failed
// before; a buffer that cannot write it is emptied (see above) and the stream gets badbit.
// Throws nothing, whatever the stream's exception mask. True when the flush succeeded and no
// write before it had failed.
template <class OStream>
bool flush_for_release(OStream& stream) noexcept {
    auto* const buffer = stream.rdbuf();
    if (buffer == nullptr) return !stream.fail();
    bool flushed = false;
    try {
        flushed = buffer->pubsync() != -1;
    } catch (...) {
    }
    if (!flushed) {
        put_area_access<typename OStream::char_type, typename OStream::traits_type>::discard(
            *buffer);
        set_state_quietly(stream, std::ios_base::badbit);
    }
    return flushed && !stream.fail();
}

}  // namespace kelvo::archive::detail

#endif
