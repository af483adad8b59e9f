// The integrity_check flag: the CRC-32C the writers append, byte for byte, and the readers'
// close() refusing an archive whose checksum does not match; the checksum itself against
// known answers, in hardware and by table.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/detail/crc32c.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "unbuffered_source.hpp"

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;
using kelvo::serialization::make_nvp;

// ---- the checksum

std::uint32_t crc_of(const std::string& bytes, bool portable) {
    // The register starts as all ones and is inverted at the end, outside both extend functions,
    // which work on the raw register. For an empty string it stays 0xFFFFFFFF, and the inversion
    // gives 0, the first of the known answers below.
    const std::uint32_t reg =
        portable ? kd::crc32c_extend_portable(0xFFFFFFFFu, bytes.data(), bytes.size())
                 : kd::crc32c_extend(0xFFFFFFFFu, bytes.data(), bytes.size());
    return ~reg;
}

// Both implementations are held to fixed answers rather than only to each other, so an error they
// shared would still show.
TEST(Crc32c, KnownAnswersInBothImplementations) {
    struct known {
        std::string bytes;
        std::uint32_t crc;
    };
    // The 32 bytes 00, 01 up to 1F. Unlike the two constant strings of the same length, they give
    // a wrong result if bytes are taken in the wrong order.
    std::string counting(32, '\0');
    for (int i = 0; i < 32; ++i)
        counting[static_cast<std::size_t>(i)] = static_cast<char>(i);
    const known answers[] = {
        {"", 0x00000000u},
        {"123456789", 0xE3069283u},
        {std::string(32, '\0'), 0x8A9136AAu},
        {std::string(32, '\xFF'), 0x62A8AB43u},
        {counting, 0x46DD794Eu},
    };
    for (const auto& a : answers) {
        // The first call forces the table, the second takes whatever the library picks on this
        // machine. The message names the one that failed.
        EXPECT_EQ(crc_of(a.bytes, true), a.crc) << "table, " << a.bytes.size() << " bytes";
        EXPECT_EQ(crc_of(a.bytes, false), a.crc) << "chosen, " << a.bytes.size() << " bytes";
    }
}

// Every start alignment, every short length and lengths around the blocks that long inputs are
// cut into, in pieces as well as whole.
TEST(Crc32c, HardwareAndTableAgreeAtEveryAlignment) {
    // Long enough for the farthest read below: offset 7 plus length 3990 ends at 3997.
    std::string data(4000, '\0');
    std::uint32_t seed = 12345;
    for (auto& c : data) {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same bytes on every
        // run. The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    // Eight consecutive start addresses cover each remainder modulo 8, wherever the string's
    // storage happens to begin.
    for (std::size_t offset = 0; offset < 8; ++offset) {
        std::vector<std::size_t> lengths;
        for (std::size_t length = 0; length <= 100; ++length)
            lengths.push_back(length);
        for (const std::size_t length :
             {767u, 768u, 769u, 1541u, 2304u, 3071u, 3072u, 3850u, 3990u})
            lengths.push_back(length);
        for (const std::size_t length : lengths) {
            const char* p = data.data() + offset;
            // An assertion that ends the test at the first difference, since one fault would
            // otherwise be reported for hundreds of lengths.
            ASSERT_EQ(kd::crc32c_extend(0xFFFFFFFFu, p, length),
                      kd::crc32c_extend_portable(0xFFFFFFFFu, p, length))
                << "offset " << offset << ", length " << length;
        }
    }
    // The pieces are 7 + 2000 + 1993 = 4000 bytes, so the second and third start off an 8-byte
    // step from the first. The object does the initial and final inversion itself, which is why
    // its value compares with crc_of and not with a bare register.
    kd::crc32c pieces;
    pieces.update(data.data(), 7);
    pieces.update(data.data() + 7, 2000);
    pieces.update(data.data() + 2007, 1993);
    EXPECT_EQ(pieces.value(), crc_of(data, true));
    // The assertions pass with either implementation, so the log has to tell which one this
    // machine used.
    std::printf("CRC-32C computed %s\n", kd::crc32c_in_hardware() ? "with SSE4.2" : "by table");
}

// Pins the numbers as well as the texts: 16 for the new code, 8 for the flag, a single bit that
// can be combined with the others by |. Code 11 is reached by a cast and must keep its own
// message.
TEST(IntegrityCheck, ItsExceptionHasItsOwnCodeAndMessage) {
    EXPECT_EQ(static_cast<int>(ka::archive_exception::integrity_check_failed), 16);
    EXPECT_STREQ(ka::archive_exception(ka::archive_exception::integrity_check_failed).what(),
                 "integrity check failed");
    EXPECT_STREQ(
        ka::archive_exception(static_cast<ka::archive_exception::exception_code>(11)).what(),
        "programming error");
    EXPECT_STREQ(ka::archive_exception(ka::archive_exception::stream_error).what(), "stream error");
    EXPECT_EQ(static_cast<unsigned int>(ka::integrity_check), 8u);
}

// ---- the layouts

template <class OArchive>
std::wstring written(unsigned int flags, bool close = true) {
    // The archive lives in an inner scope so that its destructor has run before the string is
    // taken. With close false, the destructor alone has to finish the output.
    std::wostringstream os;
    {
        OArchive oa(os, flags);
        const int n = 7;
        oa << make_nvp("n", n);
        if (close) oa.close();
    }
    return os.str();
}

TEST(IntegrityCheck, BinaryEndsWithOneUnitOfTheChecksum) {
    // The int 7 as one unit, then the CRC-32C of its bytes 07 00 00 00.
    EXPECT_EQ(written<ka::binary_woarchive>(ka::no_header | ka::integrity_check),
              std::wstring({wchar_t(7), wchar_t(0x5167F30D)}));
    // Without the flag the same save is the single unit 7, so the checksum costs exactly one wide
    // character.
    EXPECT_EQ(written<ka::binary_woarchive>(ka::no_header), std::wstring(1, wchar_t(7)));
}

TEST(IntegrityCheck, TextEndsWithALineFeedAndEightDigits) {
    // The same value gives different digits with and without the header, because the header's
    // characters are part of what is summed.
    EXPECT_EQ(written<ka::text_woarchive>(ka::integrity_check),
              L"19 kelvo_serialization 1 7\nc5f81064\n");
    EXPECT_EQ(written<ka::text_woarchive>(ka::no_header | ka::integrity_check), L"7\nb6249bc4\n");
    // Without the flag not even the closing line feed is written.
    EXPECT_EQ(written<ka::text_woarchive>(0), L"19 kelvo_serialization 1 7");
}

TEST(IntegrityCheck, XmlEndsWithAProcessingInstruction) {
    const std::wstring plain =
        L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        L"<!DOCTYPE kelvo_serialization>\n"
        L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n"
        L"<n>7</n>\n"
        L"</kelvo_serialization>\n";
    const std::wstring checked = written<ka::xml_woarchive>(ka::integrity_check);
    ASSERT_EQ(checked.substr(0, plain.size()), plain);
    // The addition is 15 characters of opening, 8 digits and 3 of closing, 26 in all. The size is
    // asserted first because substr throws when its start lies beyond the end of the string.
    ASSERT_EQ(checked.size(), plain.size() + 26);
    EXPECT_EQ(checked.substr(plain.size(), 15), L"<?kelvo_crc32c ");
    EXPECT_EQ(checked.substr(plain.size() + 23), L"?>\n");
    EXPECT_EQ(written<ka::xml_woarchive>(0), plain);
}

TEST(IntegrityCheck, XmlChecksumOfAKnownDocument) {
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os, ka::integrity_check);
        const int n = 5;
        oa << make_nvp("n", n);
        oa.close();
    }
    const std::wstring text = os.str();
    // The test above checks only the frame around the digits; this one fixes the digits
    // themselves, in lower case.
    EXPECT_EQ(text.substr(text.size() - 26), L"<?kelvo_crc32c ed3efd10?>\n");
}

TEST(IntegrityCheck, TheDestructorWritesWhatCloseWrites) {
    const unsigned int flags = ka::integrity_check;
    // The second argument false leaves out the close() call, so each line compares the
    // destructor's output with that of an explicit close.
    EXPECT_EQ(written<ka::binary_woarchive>(flags, false), written<ka::binary_woarchive>(flags));
    EXPECT_EQ(written<ka::text_woarchive>(flags, false), written<ka::text_woarchive>(flags));
    EXPECT_EQ(written<ka::xml_woarchive>(flags, false), written<ka::xml_woarchive>(flags));
}

// ---- round trips and refusals

struct record {
    int number = 0;
    std::wstring label;
    std::vector<double> values;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        // One function serves saving and loading, so the order of the members here is the order in
        // the archive.
        ar& make_nvp("number", number) & make_nvp("label", label) & make_nvp("values", values);
    }
};

// Chosen to strain the formats: a negative number, a label with spaces and a line feed, and
// fractions that binary floating point holds exactly, so that they can be compared with == after a
// trip through text.
const record sample{-42, L"a label\nwith a line", {0.5, -1.25, 3.0}};

struct binary_format {
    using oarchive = ka::binary_woarchive;
    using iarchive = ka::binary_wiarchive;
};
struct text_format {
    using oarchive = ka::text_woarchive;
    using iarchive = ka::text_wiarchive;
};
struct xml_format {
    using oarchive = ka::xml_woarchive;
    using iarchive = ka::xml_wiarchive;
};

template <class Format>
class IntegrityChecked : public ::testing::Test {};
using formats = ::testing::Types<binary_format, text_format, xml_format>;
// The trailing comma passes an empty variadic argument, which strict compilers ask for.
TYPED_TEST_SUITE(IntegrityChecked, formats, );

template <class Format>
std::wstring saved(unsigned int flags) {
    std::wostringstream os;
    typename Format::oarchive oa(os, flags);
    oa << make_nvp("r", sample);
    // Must come before os.str(): the archive is still alive at the return, so anything left to its
    // destructor would be missing from the result.
    oa.close();
    return os.str();
}

// Loads and closes; false when either throws.
template <class Format>
bool loads(std::wistream& is, unsigned int flags, record& r) {
    // The constructor is inside the try as well, since reading a damaged header can already throw.
    // After a false return the record may be partly filled.
    try {
        typename Format::iarchive ia(is, flags);
        ia >> make_nvp("r", r);
        // Part of the load here: a checksum that does not match is reported by this call, after
        // the values have been read.
        ia.close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

template <class Format>
bool loads(const std::wstring& text, unsigned int flags, record& r) {
    std::wistringstream is(text);
    return loads<Format>(is, flags, r);
}

TYPED_TEST(IntegrityChecked, RoundTripsWithAndWithoutHeader) {
    // A braced list needs one type for its elements. Adding 0u turns the lone enumerator into an
    // unsigned int like the results of the | expressions.
    for (const unsigned int flags : {ka::integrity_check + 0u, ka::integrity_check | ka::no_header,
                                     ka::integrity_check | ka::no_codecvt}) {
        record r;
        EXPECT_TRUE(loads<TypeParam>(saved<TypeParam>(flags), flags, r)) << "flags " << flags;
        EXPECT_EQ(r.label, sample.label);
        EXPECT_EQ(r.values, sample.values);
    }
}

// One changed byte anywhere, a character of the wide string standing for 4 bytes: the load or
// close() refuses it, never handing back other values without an error.
TYPED_TEST(IntegrityChecked, EveryChangedByteIsRefused) {
    const std::wstring whole = saved<TypeParam>(ka::integrity_check);
    // The loop runs over the checksum's own characters too, so damage there must be refused just
    // like damage to the data.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (const unsigned int byte : {0u, 1u}) {
            std::wstring damaged = whole;
            auto code = static_cast<std::uint32_t>(damaged[at]);
            // Flips the lowest bit of byte 0 or byte 1. A digit 7 (0x37) becomes 6 (0x36), which
            // still parses as a number and only the checksum can tell, or 0x137, which is no digit
            // at all.
            code ^= 0x01u << (8 * byte);
            damaged[at] = static_cast<wchar_t>(code);
            record r;
            EXPECT_FALSE(loads<TypeParam>(damaged, ka::integrity_check, r))
                << "byte " << byte << " of character " << at << " changed, still accepted";
        }
    }
}

TYPED_TEST(IntegrityChecked, AMissingOrCutChecksumIsRefusedWithItsOwnCode) {
    const std::wstring unchecked = saved<TypeParam>(0);
    const std::wstring checked = saved<TypeParam>(ka::integrity_check);
    // Binary: the checksum unit; text and XML: the field's last characters.
    const std::size_t cut = std::is_same_v<TypeParam, binary_format> ? 1 : 3;
    for (const std::wstring& input : {unchecked, checked.substr(0, checked.size() - cut)}) {
        std::wistringstream is(input);
        typename TypeParam::iarchive ia(is, ka::integrity_check);
        record r;
        // Outside the try on purpose: the record itself is whole, so loading it must succeed and
        // the refusal must come from close() alone.
        ia >> make_nvp("r", r);
        try {
            ia.close();
            ADD_FAILURE() << "an archive without its whole checksum was accepted";
        } catch (const ka::archive_exception& e) {
            EXPECT_EQ(e.code, ka::archive_exception::integrity_check_failed);
        }
    }
}

TYPED_TEST(IntegrityChecked, ReadsFromABufferWithoutGetArea) {
    // The stream does not own the buffer it is given, so the source is declared first and outlives
    // it.
    kelvo_test::unbuffered_source source(saved<TypeParam>(ka::integrity_check));
    std::wistream is(&source);
    record r;
    EXPECT_TRUE(loads<TypeParam>(is, ka::integrity_check, r));
    EXPECT_EQ(r.number, sample.number);
}

// Through a file, where the checksum covers the characters before conversion.
TYPED_TEST(IntegrityChecked, RoundTripsThroughAFile) {
    // One file per format and process: ctest runs the typed tests side by side.
    std::string suite = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
    // A slash in the name would point into a directory that need not exist.
    std::replace(suite.begin(), suite.end(), '/', '_');  // "IntegrityChecked/0"
    const std::string path =
        ::testing::TempDir() + "integrity_check_" + suite + "_" + std::to_string(::getpid());
    {
        // Leaving this scope destroys the archive first and the stream after it, which flushes and
        // closes the file before it is opened for reading.
        std::wofstream os(path, std::ios::binary);
        typename TypeParam::oarchive oa(os, ka::integrity_check);
        oa << make_nvp("r", sample);
        oa.close();
    }
    std::wifstream is(path, std::ios::binary);
    record r;
    EXPECT_TRUE(loads<TypeParam>(is, ka::integrity_check, r));
    EXPECT_EQ(r.label, sample.label);
    // The checks above are EXPECTs, which carry on after a failure, so the file is removed either
    // way.
    std::remove(path.c_str());
}

// The position of a failure is found through the counting buffer as without it.
TEST(IntegrityCheck, FailuresTellTheirPositionAsWithoutTheFlag) {
    const auto where = [](const std::wstring& text, unsigned int flags) {
        std::wistringstream is(text);
        try {
            ka::xml_wiarchive ia(is, flags);
            record r;
            ia >> make_nvp("r", r);
        } catch (const ka::archive_exception& e) {
            return std::string(e.where());
        }
        return std::string("no failure");
    };
    std::wstring damaged = saved<xml_format>(ka::integrity_check);
    // Makes the number unreadable without changing the length. The load fails there, before
    // close() would compare the checksum, so both calls report the parse error.
    damaged.replace(damaged.find(L"-42"), 3, L"x42");
    const std::string plain = where(damaged, 0);
    // Without this check two results of "no failure" would also compare equal below.
    EXPECT_NE(plain.find("line "), std::string::npos) << plain;
    EXPECT_EQ(where(damaged, ka::integrity_check), plain);
}

// The stream has its own buffer again once the archive is done with it, and a reader without
// the flag takes the checksum as what the format lets follow an archive, or refuses it.
TEST(IntegrityCheck, TheStreamGetsItsOwnBufferBack) {
    std::wostringstream os;
    // A string stream's own rdbuf() returns its built-in buffer whatever is installed. Only the
    // call through the base class shows the buffer in use.
    std::wostream& out = os;
    std::wstreambuf* const own = out.rdbuf();
    {
        ka::text_woarchive oa(os, ka::integrity_check);
        EXPECT_NE(out.rdbuf(), own);
        oa.close();
        // close() already puts the buffer back, while the archive object still exists.
        EXPECT_EQ(out.rdbuf(), own);
    }
    std::wistringstream is(os.str());
    std::wistream& in = is;
    std::wstreambuf* const in_own = in.rdbuf();
    {
        ka::text_wiarchive ia(is, ka::integrity_check);
        // This reader is never closed, so here the destructor has to restore the buffer.
        EXPECT_NE(in.rdbuf(), in_own);
    }
    EXPECT_EQ(in.rdbuf(), in_own);

    record r;
    // Binary and text leave unread characters behind, which is refused. XML allows a processing
    // instruction after the root element, so the same checksum passes there.
    EXPECT_FALSE(loads<binary_format>(saved<binary_format>(ka::integrity_check), 0, r));
    EXPECT_FALSE(loads<text_format>(saved<text_format>(ka::integrity_check), 0, r));
    EXPECT_TRUE(loads<xml_format>(saved<xml_format>(ka::integrity_check), 0, r));
}

}  // namespace
