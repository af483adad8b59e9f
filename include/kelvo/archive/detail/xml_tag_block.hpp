#ifndef KELVO_ARCHIVE_DETAIL_XML_TAG_BLOCK_HPP
#define KELVO_ARCHIVE_DETAIL_XML_TAG_BLOCK_HPP

// A tag of a remembered element name with its line feed and indentation, built as one block
// of characters.

#include <cstddef>
#include <cstring>

namespace kelvo::archive::detail {

// Copies `n` characters four at a time, so that short copies need no loop per character:
// up to three characters after the last one are read from `from` and written at `to`, and
// both have room for them.
inline wchar_t* copy_by_fours(wchar_t* to, const wchar_t* from, std::size_t n) noexcept {
    constexpr std::size_t four = 4 * sizeof(wchar_t);
    // Tags and indentation are short: up to 16 characters without a loop.
    if (n > 0) std::memcpy(to, from, four);
    if (n > 4) std::memcpy(to + 4, from + 4, four);
    if (n > 8) std::memcpy(to + 8, from + 8, four);
    if (n > 12) std::memcpy(to + 12, from + 12, four);
    for (std::size_t i = 16; i < n; i += 4)
        std::memcpy(to + i, from + i, four);
    return to + n;
}

// The indentation's source: more tabs than a tag block holds.
struct xml_tab_run {
    wchar_t tabs[264];
    constexpr xml_tab_run() : tabs() {
        for (wchar_t& c : tabs)
            c = L'\t';
    }
};
inline constexpr xml_tab_run xml_tabs{};

// Writes the characters of a tag block at `p`: a line feed and `tabs` tabs when `indented`,
// then the tag, then a line feed when `line_after`. Returns the block's end; up to three
// characters after it may be written too.
inline wchar_t* fill_tag_block(wchar_t* p, const wchar_t* tag, std::size_t tag_length, bool start,
                               bool indented, std::size_t tabs, bool line_after) {
    if (indented) {
        *p++ = L'\n';
        p = copy_by_fours(p, xml_tabs.tabs, tabs);
    }
    if (start) *p++ = L'<';
    p = copy_by_fours(p, tag, tag_length);
    if (line_after) *p++ = L'\n';
    return p;
}

}  // namespace kelvo::archive::detail

#endif
