#ifndef KELVO_ARCHIVE_DETAIL_XML_WIDE_WRITER_HPP
#define KELVO_ARCHIVE_DETAIL_XML_WIDE_WRITER_HPP

#include <algorithm>
#include <cstddef>
#include <ios>
#include <optional>
#include <ostream>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_output.hpp>

namespace kelvo::archive::detail {

// Writes the wide characters of one string into a stream's buffer, under a single sentry,
// with what a put per character would do: nothing happens before the first character; the
// first character the buffer refuses sets badbit and the rest of the string is dropped. The
// characters gather in the archive's output buffer (`Gathered`, empty when the string
// starts), which this writer hands over itself, under its sentry: a tied stream is flushed
// once before the first character and, with unitbuf, the stream once at finish(), however
// often the buffer fills. Call finish() to hand over the rest; a writer that goes without it
// drops what it gathered. A stream that has already failed throws
// archive_exception(stream_error) at construction. The stream's exception mask is suspended
// from construction to finish(), which throws archive_exception(stream_error) if the write
// failed and the mask asks for an exception on that.
template <class Gathered>
class xml_wide_writer {
public:
    using char_type = typename Gathered::char_type;

    xml_wide_writer(std::wostream& os, Gathered& out) : os_(os), out_(out), suspended_(os) {
        if (os.fail()) throw archive_exception(archive_exception::stream_error);
    }
    xml_wide_writer(const xml_wide_writer&) = delete;
    xml_wide_writer& operator=(const xml_wide_writer&) = delete;
    ~xml_wide_writer() { out_.drop(); }

    void put(char_type c) {
        make_room();
        out_.push(c);
    }

    void write(const char_type* first, const char_type* last) {
        while (first != last) {
            const std::size_t n = std::min(static_cast<std::size_t>(last - first), make_room());
            out_.append(first, n);
            first += n;
        }
    }

    // Writes ASCII bytes as the wide characters of the same values.
    void write_ascii(const char* first, const char* last) {
        while (first != last) {
            const std::size_t n = std::min(static_cast<std::size_t>(last - first), make_room());
            char_type* at = out_.space(n);
            for (const char* const end = first + n; first != end; ++first)
                *at++ = static_cast<char_type>(*first);
            out_.filled_to(at);
        }
    }

    // Hands over the gathered characters and ends the write (with unitbuf, this flushes).
    void finish() {
        hand_over();
        sentry_.reset();
        suspended_.finish();
    }

private:
    // Hands the buffer over once it is full, so that it never does so itself; the room left.
    std::size_t make_room() {
        if (out_.room() == 0) hand_over();
        return out_.room();
    }

    void hand_over() {
        out_.hand_over_by([this](const char_type* first, const char_type* last) {
            write_run(first, last);
        });
    }

    void write_run(const char_type* first, const char_type* last) {
        if (first == last || failed_) return;
        if (!started_) {
            started_ = true;
            if (!output_sentry_idle(os_)) {
                sentry_.emplace(os_);
                if (!*sentry_) {
                    failed_ = true;
                    return;
                }
            }
        }
        // A short run, such as a tag name, goes by sputc. With the mask suspended, finish()
        // reports a failed write.
        if (!put_to_buffer(os_, first, last, 16)) failed_ = true;
    }

    std::wostream& os_;
    Gathered& out_;
    // Declared before the sentry, so that the mask comes back after the sentry's flush.
    suspended_exceptions<std::wostream> suspended_;
    std::optional<std::wostream::sentry> sentry_;
    bool started_ = false;
    bool failed_ = false;
};

}  // namespace kelvo::archive::detail

#endif
