#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/save_iterator.hpp>

#include <cstdlib>
#include <cstring>

namespace kelvo::archive {

namespace {

[[noreturn]] void conversion_failed() {
    // Leave no half-read shift state behind for the next conversion.
    std::mbtowc(nullptr, nullptr, 0);
    throw iterators::dataflow_exception(
        iterators::dataflow_exception::invalid_multibyte_conversion);
}

}  // namespace

std::wostream& operator<<(std::wostream& os, char ch) {
    wchar_t wc = 0;
    if (std::mbtowc(&wc, &ch, 1) < 0) conversion_failed();
    os.put(wc);
    return os;
}

std::wostream& operator<<(std::wostream& os, const char* s) {
    const auto limit = static_cast<std::size_t>(MB_CUR_MAX);
    for (;;) {
        // Never let the conversion look past the terminator.
        const std::size_t available = strnlen(s, limit);
        if (available == 0) return os;
        wchar_t wc = 0;
        const int length = std::mbtowc(&wc, s, available);
        if (length <= 0) conversion_failed();
        os.put(wc);
        s += length;
    }
}

}  // namespace kelvo::archive
