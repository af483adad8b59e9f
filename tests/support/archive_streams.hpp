#ifndef KELVO_FUZZ_ARCHIVE_STREAMS_HPP
#define KELVO_FUZZ_ARCHIVE_STREAMS_HPP

// The streams the archive harnesses save to and load from, as the input chooses them: the
// chunked stream buffers in memory, or std::wofstream / std::wifstream over a real file; the
// archive flags (no_header, no_codecvt: the harness then imbues the format's facet itself, as
// an application would); and an exception mask on the stream.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include "chunked_wstreambuf.hpp"

namespace kelvo_fuzz {

struct binary_format {
    static constexpr const char* name = "binary";
    using iarchive = kelvo::archive::binary_wiarchive;
    using oarchive = kelvo::archive::binary_woarchive;
    using facet = kelvo::archive::codecvt_null<wchar_t>;
};
struct text_format {
    static constexpr const char* name = "text";
    using iarchive = kelvo::archive::text_wiarchive;
    using oarchive = kelvo::archive::text_woarchive;
    using facet = kelvo::archive::codecvt_null<wchar_t>;
};
struct xml_format {
    static constexpr const char* name = "xml";
    using iarchive = kelvo::archive::xml_wiarchive;
    using oarchive = kelvo::archive::xml_woarchive;
    using facet = kelvo::archive::detail::utf8_codecvt_facet;
};

// How the archives of one run meet their streams.
struct stream_setup {
    std::size_t chunk = 1;
    bool file_like_errors = false;  // the in-memory buffer throws at a bad sequence, as filebuf
    bool real_file = false;         // std::wofstream / std::wifstream over a file
    bool wide_chars = false;        // one wide character per unit, no conversion at all
    std::ios_base::iostate mask = std::ios_base::goodbit;
    unsigned int flags = 0;
};

// Bits of an archive harness's second byte above the ones each harness defines itself.
inline constexpr std::uint8_t script_mode = 0x02;  // the token-level script
inline constexpr std::uint8_t rich_mode = 0x04;    // the rich graph instead of the first one
inline constexpr std::uint8_t no_header_bit = 0x08;
inline constexpr std::uint8_t no_codecvt_bit = 0x10;
inline constexpr std::uint8_t mask_shift = 5;  // bits 5 and 6: the stream's exception mask
inline constexpr std::uint8_t real_file_bit = 0x80;

inline std::ios_base::iostate mask_from(unsigned int code) {
    switch (code & 3u) {
        case 1:
            return std::ios_base::eofbit;
        case 2:
            return std::ios_base::failbit;
        case 3:
            return std::ios_base::eofbit | std::ios_base::failbit | std::ios_base::badbit;
        default:
            return std::ios_base::goodbit;
    }
}

// The stream choices bytes 0 and 1 of an archive harness's input make.
inline stream_setup setup_from(std::uint8_t byte0, std::uint8_t byte1) {
    stream_setup s;
    s.chunk = chunk_size_from(byte0);
    s.file_like_errors = (byte0 & 0x80u) != 0;
    s.real_file = (byte1 & real_file_bit) != 0;
    s.mask = mask_from(byte1 >> mask_shift);
    if (byte1 & no_header_bit) s.flags |= kelvo::archive::no_header;
    if (byte1 & no_codecvt_bit) s.flags |= kelvo::archive::no_codecvt;
    return s;
}

// What a save left: the octets of the file, or, with wide_chars, the characters.
struct stored {
    std::string bytes;
    std::wstring chars;
};

// A file of its own for each use, removed afterwards.
class temp_file {
public:
    temp_file() {
        static std::atomic<unsigned long> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("kelvo_fuzz_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    ~temp_file() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

private:
    std::filesystem::path path_;
};

template <class Format, class Stream>
void prepare(Stream& s, const stream_setup& setup) {
    if (setup.flags & kelvo::archive::no_codecvt)
        s.imbue(std::locale(std::locale::classic(), new typename Format::facet));
    s.exceptions(setup.mask);
}

// Whether an exception is one a failing load or save may end in: the library's own, or the
// stream's when the caller gave it an exception mask.
inline bool expected_failure(const std::exception& e, const stream_setup& setup) {
    return dynamic_cast<const kelvo::archive::archive_exception*>(&e) != nullptr ||
           dynamic_cast<const kelvo::archive::iterators::dataflow_exception*>(&e) != nullptr ||
           (setup.mask != std::ios_base::goodbit &&
            dynamic_cast<const std::ios_base::failure*>(&e) != nullptr);
}

// Runs `f` and tells whether it completed; an expected failure is false, anything else escapes
// for the fuzzer to report.
template <class F>
bool attempt(const stream_setup& setup, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        if (expected_failure(e, setup)) return false;
        throw;
    }
}

// Saves through `save(oarchive&)` on the stream the setup names. `good` tells whether the
// stream was still good once the archive was gone.
template <class Format, class Save>
stored save_with(const stream_setup& setup, bool& good, Save&& save) {
    stored out;
    const auto through = [&](std::wostream& os) {
        prepare<Format>(os, setup);
        {
            // A save that completes finishes explicitly, so that its close() is checked too.
            typename Format::oarchive oa(os, setup.flags);
            save(oa);
            oa.close();
        }
        os.flush();
        good = !os.fail();
    };
    if (setup.real_file) {
        const temp_file file;
        {
            std::wofstream os(file.path(), std::ios::binary | std::ios::trunc);
            through(os);
        }
        out.bytes = file.read();
    } else if (setup.wide_chars) {
        std::wostringstream os;
        through(os);
        out.chars = os.str();
    } else {
        converting_owstreambuf buf(setup.chunk);
        std::wostream os(&buf);
        through(os);
        out.bytes = buf.bytes();
    }
    return out;
}

// Loads through `load(iarchive&)` from what `in` holds, on the stream the setup names.
template <class Format, class Load>
void load_with(const stream_setup& setup, const stored& in, Load&& load) {
    const auto through = [&](std::wistream& is) {
        prepare<Format>(is, setup);
        typename Format::iarchive ia(is, setup.flags);
        load(ia);
        // The end of the input is checked as well: an archive with anything after it is
        // refused here, with one of the library's exceptions.
        ia.close();
    };
    if (setup.real_file) {
        const temp_file file;
        file.write(in.bytes);
        std::wifstream is(file.path(), std::ios::binary);
        through(is);
    } else if (setup.wide_chars) {
        chunked_wstreambuf buf(in.chars, setup.chunk);
        std::wistream is(&buf);
        through(is);
    } else {
        converting_wstreambuf buf(in.bytes, setup.chunk, setup.file_like_errors);
        std::wistream is(&buf);
        through(is);
    }
}

}  // namespace kelvo_fuzz

#endif
