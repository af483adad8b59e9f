#ifndef KELVO_ARCHIVE_DETAIL_LOCALE_HOLDERS_HPP
#define KELVO_ARCHIVE_DETAIL_LOCALE_HOLDERS_HPP

// The small holders through which every archive primitive borrows a caller's stream: each
// records one part of the stream's configuration at construction and puts it back when it
// is destroyed. A primitive declares them as members in the order
//     saved_flags, saved_precision, installed_locale, saved_locale
// so that, at destruction (or when its constructor throws part-way), the stream gets its own
// locale back first, then the installed locale is freed, then precision and flags return.
// An archive's close() puts them back earlier with restore(); their destructors then do
// nothing.

#include <ios>
#include <locale>
#include <memory>

namespace kelvo::archive::detail {

// The stream's format flags at construction, written back at destruction.
class saved_flags {
public:
    explicit saved_flags(std::ios_base& stream) : stream_(stream), flags_(stream.flags()) {}
    saved_flags(const saved_flags&) = delete;
    saved_flags& operator=(const saved_flags&) = delete;
    ~saved_flags() noexcept { restore(); }
    void restore() noexcept {
        if (armed_) stream_.flags(flags_);
        armed_ = false;
    }

private:
    std::ios_base& stream_;
    std::ios_base::fmtflags flags_;
    bool armed_ = true;
};

// The stream's precision at construction, written back at destruction.
class saved_precision {
public:
    explicit saved_precision(std::ios_base& stream)
        : stream_(stream), precision_(stream.precision()) {}
    saved_precision(const saved_precision&) = delete;
    saved_precision& operator=(const saved_precision&) = delete;
    ~saved_precision() noexcept { restore(); }
    void restore() noexcept {
        if (armed_) stream_.precision(precision_);
        armed_ = false;
    }

private:
    std::ios_base& stream_;
    std::streamsize precision_;
    bool armed_ = true;
};

// The stream's locale at construction, imbued into the stream again at destruction.
class saved_locale {
public:
    explicit saved_locale(std::basic_ios<wchar_t>& stream)
        : stream_(stream), locale_(stream.getloc()) {}
    saved_locale(const saved_locale&) = delete;
    saved_locale& operator=(const saved_locale&) = delete;
    ~saved_locale() noexcept { restore(); }
    void restore() noexcept {
        if (!armed_) return;
        armed_ = false;
        // imbue runs the stream's registered callbacks, which may throw; a destructor must not.
        try {
            stream_.imbue(locale_);
        } catch (...) {
        }
    }

    const std::locale& locale() const noexcept { return locale_; }

private:
    std::basic_ios<wchar_t>& stream_;
    std::locale locale_;
    bool armed_ = true;
};

// Sole owner of the locale an archive imbued into its stream; empty while none is installed.
// The locale in turn owns the conversion facet it carries.
using installed_locale = std::unique_ptr<std::locale>;

// Installs a new Facet on the stream: the classic locale with its wide/narrow conversion
// facet replaced by Facet, owned by `holder` (any locale held before is freed) and imbued
// into the stream. `options` go to the facet's constructor after its reference count. Call
// it only after the stream's locale has been recorded in a saved_locale, which gives the
// stream its locale back if this or a later step throws.
template <class Facet, class... Options>
void install_facet(installed_locale& holder, std::basic_ios<wchar_t>& stream, Options... options) {
    // Reference count 0: the locale owns the facet and deletes it with its last holder. Until
    // the locale has taken it, the facet is ours to free if the locale constructor throws.
    std::unique_ptr<Facet> facet(new Facet(0, options...));
    auto with_facet = std::make_unique<std::locale>(std::locale::classic(), facet.get());
    facet.release();
    holder = std::move(with_facet);
    stream.imbue(*holder);
}

}  // namespace kelvo::archive::detail

#endif
