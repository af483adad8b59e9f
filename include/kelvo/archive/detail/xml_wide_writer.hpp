#ifndef KELVO_ARCHIVE_DETAIL_XML_WIDE_WRITER_HPP
#define KELVO_ARCHIVE_DETAIL_XML_WIDE_WRITER_HPP

#include <cstddef>
#include <ios>
#include <iterator>
#include <optional>
#include <ostream>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_output.hpp>

namespace kelvo::archive::detail {

// Writes the wide characters of one string straight into a stream's buffer, under a single
// sentry, with what a put per character would do: nothing happens before the first
// character; the first character the buffer refuses sets badbit and the rest of the string
// is dropped. Single characters are gathered into a small buffer; call finish() to hand
// them over. A stream that has already failed throws archive_exception(stream_error) at
// construction. The stream's exception mask is suspended from construction to finish(),
// which throws archive_exception(stream_error) if the write failed and the mask asks for
// an exception on that.
class xml_wide_writer {
public:
    explicit xml_wide_writer(std::wostream& os) : os_(os), suspended_(os) {
        if (os.fail()) throw archive_exception(archive_exception::stream_error);
    }
    xml_wide_writer(const xml_wide_writer&) = delete;
    xml_wide_writer& operator=(const xml_wide_writer&) = delete;

    void put(wchar_t c) {
        if (pending_ == buffer_size) flush_pending();
        buffer_[pending_++] = c;
    }

    void write(const wchar_t* first, const wchar_t* last) {
        flush_pending();
        write_run(first, last);
    }

    // Writes ASCII bytes as the wide characters of the same values, a chunk at a time.
    void write_ascii(const char* first, const char* last) {
        while (first != last) {
            wchar_t wide[64];
            std::size_t n = 0;
            for (; first != last && n != std::size(wide); ++first)
                wide[n++] = static_cast<wchar_t>(*first);
            write(wide, wide + n);
        }
    }

    // Hands over the gathered characters and ends the write (with unitbuf, this flushes).
    void finish() {
        flush_pending();
        sentry_.reset();
        suspended_.finish();
    }

private:
    static constexpr std::size_t buffer_size = 128;

    void flush_pending() {
        const std::size_t n = pending_;
        pending_ = 0;
        write_run(buffer_, buffer_ + n);
    }

    void write_run(const wchar_t* first, const wchar_t* last) {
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
    // Declared before the sentry, so that the mask comes back after the sentry's flush.
    suspended_exceptions<std::wostream> suspended_;
    std::optional<std::wostream::sentry> sentry_;
    bool started_ = false;
    bool failed_ = false;
    std::size_t pending_ = 0;
    wchar_t buffer_[buffer_size];
};

}  // namespace kelvo::archive::detail

#endif
