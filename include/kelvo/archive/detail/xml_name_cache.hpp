#ifndef KELVO_ARCHIVE_DETAIL_XML_NAME_CACHE_HPP
#define KELVO_ARCHIVE_DETAIL_XML_NAME_CACHE_HPP

// Element names are mostly string literals, written twice each: a name checked once is
// remembered (its pointer, length and characters), so that a later tag with the same name
// skips the check and goes to the stream as one block with its indentation. A slot is reused
// only for the same pointer holding the same characters. A name may sit in any of the few
// slots from the one its pointer hashes to.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include <kelvo/archive/detail/xml_name.hpp>

namespace kelvo::archive::detail {

class xml_name_cache {
public:
    static constexpr std::size_t longest_name = 64;

    struct entry {
        const char* pointer = nullptr;
        std::size_t length = 0;
        char text[longest_name + 1];
        // "</name>" and zeros after it: the tags are copied four characters at a time, and
        // the start tag "<name" is '<' and the characters from end_tag + 2.
        wchar_t end_tag[longest_name + 8];
    };

    // Allocated once, with the archive.
    xml_name_cache() : entries_(new entry[slots]) {}

    // The remembered entry of `name`, or null; checks a name seen the first time (throwing
    // as check_xml_name does) and remembers it when it is ASCII and not longer than
    // longest_name.
    const entry* checked(const char* name) {
        const std::size_t home = home_slot(name);
        for (std::size_t probe = 0; probe != probes; ++probe) {
            const entry& e = entries_[(home + probe) % slots];
            if (remembers(e, name)) return &e;
        }
        return learned(name, home);
    }

private:
    static constexpr std::size_t slots = 64;
    static constexpr std::size_t probes = 4;

    static std::size_t home_slot(const char* name) noexcept {
        // Fibonacci hashing: the top bits of the product, so that literals a few bytes apart
        // land in different slots.
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
        return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15u) >> 58) % slots;
    }

    // Whether `e` remembers `name` at its address with its characters.
    static bool remembers(const entry& e, const char* name) noexcept {
        if (e.pointer != name) return false;
        // Compared up to the first difference, never past the end of `name` (the remembered
        // text holds no zero byte before its end).
        for (std::size_t i = 0; i != e.length; ++i) {
            if (e.text[i] != name[i]) return false;
        }
        return name[e.length] == '\0';
    }

    const entry* learned(const char* name, std::size_t home) {
        check_xml_name(name);
        const std::size_t length = std::strlen(name);
        const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
        if (length > longest_name || !std::all_of(name, name + length, ascii)) return nullptr;
        // A free slot, or one that held the same address, else the next victim of the run.
        std::size_t slot = (home + victim_++ % probes) % slots;
        for (std::size_t probe = 0; probe != probes; ++probe) {
            const std::size_t at = (home + probe) % slots;
            if (entries_[at].pointer == nullptr || entries_[at].pointer == name) {
                slot = at;
                break;
            }
        }
        entry& e = entries_[slot];
        e.pointer = name;
        e.length = length;
        std::copy(name, name + length + 1, e.text);
        e.end_tag[0] = L'<';
        e.end_tag[1] = L'/';
        wchar_t* tag = std::copy(name, name + length, e.end_tag + 2);
        *tag++ = L'>';
        std::fill(tag, std::end(e.end_tag), L'\0');
        return &e;
    }

    std::unique_ptr<entry[]> entries_;
    // Which of a full run of slots the next new name replaces.
    std::size_t victim_ = 0;
};

}  // namespace kelvo::archive::detail

#endif
