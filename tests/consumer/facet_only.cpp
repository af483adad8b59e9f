// An application that uses nothing of the core library itself, only the UTF-8 facet of
// libkelvo_wserialization: linked with --as-needed it records only that library, which must
// find the core library on its own at run time. Built with the compiler's -std=c++20 through
// pkg-config, so the standard the package's flags leave in force is checked too.
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>

#include <cstring>
#include <cwchar>
#include <iostream>
#include <locale>

static_assert(__cplusplus >= 202002L, "the consumer's own -std=c++20 must stay in force");

int main() {
    using facet_type = std::codecvt<wchar_t, char, std::mbstate_t>;
    const std::locale utf8(std::locale::classic(), new kelvo::archive::detail::utf8_codecvt_facet);
    const auto& facet = std::use_facet<facet_type>(utf8);

    const wchar_t text[] = L"caf\u00e9 \u20ac";
    const char expected[] = "caf\xC3\xA9 \xE2\x82\xAC";
    char out[32] = {};
    std::mbstate_t state{};
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    const auto result =
        facet.out(state, text, text + std::wcslen(text), from_next, out, out + sizeof out, to_next);
    const auto written = static_cast<std::size_t>(to_next - out);
    if (result != facet_type::ok || written != std::strlen(expected) ||
        std::memcmp(out, expected, written) != 0) {
        std::cerr << "facet_only: wrong UTF-8\n";
        return 1;
    }
    std::cout << "facet_only: UTF-8 through the installed facet\n";
    return 0;
}
