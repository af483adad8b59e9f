// Every archive implementation handles its header in its own constructor, so that an archive
// class of one's own derived from it (not from the library's concrete archive) writes, or
// reads and checks, the same header without doing anything for it.
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
// The archives below are derived from the implementation templates: the bodies the library
// compiles only for its own archives are compiled here for them.
#include <kelvo/archive/impl/binary_wiarchive_impl.ipp>
#include <kelvo/archive/impl/binary_woarchive_impl.ipp>
#include <kelvo/archive/impl/text_wiarchive_impl.ipp>
#include <kelvo/archive/impl/text_woarchive_impl.ipp>
#include <kelvo/archive/impl/xml_wiarchive_impl.ipp>
#include <kelvo/archive/impl/xml_woarchive_impl.ipp>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "binary_archive_support.hpp"

namespace {

namespace ka = kelvo::archive;

class own_binary_woarchive : public ka::binary_woarchive_impl<own_binary_woarchive> {
public:
    own_binary_woarchive(std::wostream& os, unsigned int flags)
        : binary_woarchive_impl(os, flags) {}
};
class own_text_woarchive : public ka::text_woarchive_impl<own_text_woarchive> {
public:
    own_text_woarchive(std::wostream& os, unsigned int flags) : text_woarchive_impl(os, flags) {}
};
class own_xml_woarchive : public ka::xml_woarchive_impl<own_xml_woarchive> {
public:
    own_xml_woarchive(std::wostream& os, unsigned int flags) : xml_woarchive_impl(os, flags) {}
};
class own_binary_wiarchive : public ka::binary_wiarchive_impl<own_binary_wiarchive> {
public:
    own_binary_wiarchive(std::wistream& is, unsigned int flags)
        : binary_wiarchive_impl(is, flags) {}
};
class own_text_wiarchive : public ka::text_wiarchive_impl<own_text_wiarchive> {
public:
    own_text_wiarchive(std::wistream& is, unsigned int flags) : text_wiarchive_impl(is, flags) {}
};
class own_xml_wiarchive : public ka::xml_wiarchive_impl<own_xml_wiarchive> {
public:
    own_xml_wiarchive(std::wistream& is, unsigned int flags) : xml_wiarchive_impl(is, flags) {}
};

// The octets of wide characters as they lie in memory.
std::string octets_of(const std::wstring& s) {
    std::string bytes(s.size() * sizeof(wchar_t), '\0');
    std::memcpy(bytes.data(), s.data(), bytes.size());
    return bytes;
}
std::wstring units_of(const std::string& bytes) {
    std::wstring s(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(s.data(), bytes.data(), s.size() * sizeof(wchar_t));
    return s;
}

// What an archive of type A with `flags` writes from its construction to its destruction.
template <class A>
std::wstring written(unsigned int flags) {
    std::wostringstream os;
    { A oa(os, flags); }
    return os.str();
}

const std::wstring text_header = L"19 kelvo_serialization 1";
const std::wstring xml_header =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    L"<!DOCTYPE kelvo_serialization>\n"
    L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";
const std::wstring xml_trailer = L"</kelvo_serialization>\n";

TEST(HeaderAtConstruction, AnArchiveOfOnesOwnWritesTheLibrarysHeader) {
    EXPECT_EQ(octets_of(written<own_binary_woarchive>(0)), binary_test::header_bytes());
    EXPECT_EQ(written<own_text_woarchive>(0), text_header);
    EXPECT_EQ(written<own_xml_woarchive>(0), xml_header + xml_trailer);
    // As the library's own archives do, and nothing with no_header.
    EXPECT_EQ(written<own_binary_woarchive>(0), written<ka::binary_woarchive>(0));
    EXPECT_EQ(written<own_text_woarchive>(0), written<ka::text_woarchive>(0));
    EXPECT_EQ(written<own_xml_woarchive>(0), written<ka::xml_woarchive>(0));
    EXPECT_EQ(written<own_binary_woarchive>(ka::no_header), L"");
    EXPECT_EQ(written<own_text_woarchive>(ka::no_header), L"");
    EXPECT_EQ(written<own_xml_woarchive>(ka::no_header), L"");
}

// The outcome of constructing an input archive of type A on `input`: the library version it
// recorded, or the code of the archive_exception its constructor threw.
struct opened {
    unsigned int version = 0;
    int refused = -1;
    bool operator==(const opened& o) const { return version == o.version && refused == o.refused; }
};
template <class A>
opened opening(const std::wstring& input, unsigned int flags = 0) {
    std::wistringstream is(input);
    try {
        A ia(is, flags);
        return {ia.get_library_version(), -1};
    } catch (const ka::archive_exception& e) {
        return {0, static_cast<int>(e.code)};
    }
}

TEST(HeaderAtConstruction, AnArchiveOfOnesOwnReadsAndChecksTheHeader) {
    const std::wstring binary_header = units_of(binary_test::header_bytes());
    std::string newer_binary = binary_test::header_bytes();
    newer_binary[28] = 2;  // the version byte
    const std::wstring newer_xml =
        L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
        L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"2\">";
    const opened fine{1, -1};
    const opened no_signature{0, ka::archive_exception::invalid_signature};
    const opened too_new{0, ka::archive_exception::unsupported_version};

    EXPECT_EQ(opening<own_binary_wiarchive>(binary_header), fine);
    EXPECT_EQ(opening<own_text_wiarchive>(text_header), fine);
    EXPECT_EQ(opening<own_xml_wiarchive>(xml_header), fine);

    EXPECT_EQ(opening<own_binary_wiarchive>(L""), no_signature);
    EXPECT_EQ(opening<own_text_wiarchive>(L"5 other 1"), no_signature);
    EXPECT_EQ(opening<own_binary_wiarchive>(units_of(newer_binary)), too_new);
    EXPECT_EQ(opening<own_text_wiarchive>(L"19 kelvo_serialization 2"), too_new);
    EXPECT_EQ(opening<own_xml_wiarchive>(newer_xml), too_new);

    // With no_header nothing is read: the version is this library's.
    EXPECT_EQ(opening<own_binary_wiarchive>(L"", ka::no_header).refused, -1);
    EXPECT_EQ(opening<own_text_wiarchive>(L"junk", ka::no_header).refused, -1);
    EXPECT_EQ(opening<own_xml_wiarchive>(L"junk", ka::no_header).refused, -1);
}

}  // namespace
