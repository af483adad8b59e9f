#ifndef KELVO_FUZZ_CHUNKED_WSTREAMBUF_HPP
#define KELVO_FUZZ_CHUNKED_WSTREAMBUF_HPP

// Stream buffers that hand a fuzz input to a wide stream in chunks of a chosen size, so that
// every piece a reader takes is also split across buffer refills at every possible place.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <ios>
#include <locale>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace kelvo_fuzz {

// The chunk size (1 to 128) that the first byte of an input selects.
inline std::size_t chunk_size_from(std::uint8_t first) {
    return (first & 0x7Fu) + 1u;
}

// Serves a sequence of wide characters at most `chunk` at a time. One character read before
// a refill is kept in front of the new chunk, so that a put-back of the last character read
// succeeds as it does on a file stream.
class chunked_wstreambuf : public std::wstreambuf {
public:
    chunked_wstreambuf(std::wstring data, std::size_t chunk)
        : data_(std::move(data)), chunk_(chunk == 0 ? 1 : chunk), window_(chunk_ + 1) {}

protected:
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (pos_ == data_.size()) return traits_type::eof();
        const bool keep = gptr() != nullptr && gptr() > eback();
        if (keep) window_[0] = gptr()[-1];
        const std::size_t n = std::min(chunk_, data_.size() - pos_);
        std::memcpy(window_.data() + 1, data_.data() + pos_, n * sizeof(wchar_t));
        pos_ += n;
        setg(window_.data() + (keep ? 0 : 1), window_.data() + 1, window_.data() + 1 + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::wstring data_;
    std::size_t pos_ = 0;
    std::size_t chunk_;
    std::vector<wchar_t> window_;
};

// Serves raw bytes to a wide stream through the conversion facet of the stream's locale, as
// a file stream does: each refill hands the facet at most `chunk` more bytes and takes at
// most `chunk` characters back, leaving an incomplete sequence for the next refill. Invalid
// bytes, or a sequence cut off by the end of the input, end the input; with `file_like_errors`
// they throw std::ios_base::failure from the refill instead, which is what the standard file
// stream buffer does (the stream catches it and sets badbit).
class converting_wstreambuf : public std::wstreambuf {
public:
    using codecvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

    converting_wstreambuf(std::string bytes, std::size_t chunk, bool file_like_errors = false)
        : bytes_(std::move(bytes)),
          chunk_(chunk == 0 ? 1 : chunk),
          file_like_errors_(file_like_errors),
          window_(chunk_ + 1),
          locale_(getloc()),
          codecvt_(&std::use_facet<codecvt_type>(locale_)) {}

protected:
    void imbue(const std::locale& loc) override {
        locale_ = loc;
        codecvt_ = &std::use_facet<codecvt_type>(locale_);
        state_ = std::mbstate_t();
    }

    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (failed_) return traits_type::eof();
        const bool keep = gptr() != nullptr && gptr() > eback();
        if (keep) window_[0] = gptr()[-1];
        wchar_t* const to = window_.data() + 1;
        wchar_t* const to_end = to + chunk_;
        for (;;) {
            if (next_ == handed_) {
                if (handed_ == bytes_.size()) return traits_type::eof();
                handed_ = std::min(bytes_.size(), handed_ + chunk_);
            }
            const char* const from = bytes_.data() + next_;
            const char* const from_end = bytes_.data() + handed_;
            const char* from_next = from;
            wchar_t* to_next = to;
            const auto r = codecvt_->in(state_, from, from_end, from_next, to, to_end, to_next);
            if (r == std::codecvt_base::noconv) {
                // Only a char-to-char facet says this; take each byte as one character.
                const std::size_t n = std::min(chunk_, static_cast<std::size_t>(from_end - from));
                for (std::size_t i = 0; i < n; ++i)
                    to[i] = static_cast<wchar_t>(static_cast<unsigned char>(from[i]));
                from_next = from + n;
                to_next = to + n;
            }
            next_ = static_cast<std::size_t>(from_next - bytes_.data());
            if (to_next != to) {
                setg(window_.data() + (keep ? 0 : 1), to, to_next);
                return traits_type::to_int_type(*gptr());
            }
            if (r == std::codecvt_base::error) return fail("invalid byte sequence");
            if (handed_ == bytes_.size()) {
                if (next_ == handed_) return traits_type::eof();
                return fail("incomplete character");
            }
            // Nothing converted yet: an incomplete sequence waits for more bytes.
            handed_ = std::min(bytes_.size(), handed_ + chunk_);
        }
    }

private:
    int_type fail(const char* what) {
        failed_ = true;
        if (file_like_errors_) throw std::ios_base::failure(what);
        return traits_type::eof();
    }

    std::string bytes_;
    std::size_t next_ = 0;    // first byte not yet converted
    std::size_t handed_ = 0;  // bytes handed to the facet so far
    std::size_t chunk_;
    bool file_like_errors_;
    bool failed_ = false;
    std::vector<wchar_t> window_;
    std::locale locale_;
    const codecvt_type* codecvt_;
    std::mbstate_t state_{};
};

// Collects what a wide stream writes as bytes, through the conversion facet of the stream's
// locale, as a file stream does: the put area holds `chunk` characters, and each time it is
// full (or the stream is flushed) its contents are converted. A character the facet cannot
// convert fails the write, as it does on a file stream.
class converting_owstreambuf : public std::wstreambuf {
public:
    using codecvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

    explicit converting_owstreambuf(std::size_t chunk)
        : window_(chunk == 0 ? 1 : chunk),
          locale_(getloc()),
          codecvt_(&std::use_facet<codecvt_type>(locale_)) {
        setp(window_.data(), window_.data() + window_.size());
    }

    const std::string& bytes() const { return bytes_; }

protected:
    void imbue(const std::locale& loc) override {
        convert();
        locale_ = loc;
        codecvt_ = &std::use_facet<codecvt_type>(locale_);
        state_ = std::mbstate_t();
    }

    int_type overflow(int_type c) override {
        if (!convert()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return convert() ? 0 : -1; }

private:
    // Converts the put area and empties it; false if the facet refused a character.
    bool convert() {
        if (failed_) return false;
        const wchar_t* from = pbase();
        const wchar_t* const end = pptr();
        std::vector<char> out(static_cast<std::size_t>(codecvt_->max_length()) *
                                  static_cast<std::size_t>(end - from) +
                              16);
        while (from != end) {
            const wchar_t* from_next = from;
            char* to_next = out.data();
            const auto r = codecvt_->out(state_, from, end, from_next, out.data(),
                                         out.data() + out.size(), to_next);
            if (r == std::codecvt_base::noconv) {
                for (; from != end; ++from)
                    bytes_.push_back(static_cast<char>(*from));
                break;
            }
            bytes_.append(out.data(), to_next);
            if (r == std::codecvt_base::error || (from_next == from && to_next == out.data())) {
                failed_ = true;
                return false;
            }
            from = from_next;
        }
        setp(window_.data(), window_.data() + window_.size());
        return true;
    }

    std::vector<wchar_t> window_;
    std::string bytes_;
    std::locale locale_;
    const codecvt_type* codecvt_;
    std::mbstate_t state_{};
    bool failed_ = false;
};

}  // namespace kelvo_fuzz

#endif
