#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/impl/binary_wiarchive_impl.ipp>  // for probe_wiarchive below

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>

#include "binary_archive_support.hpp"

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;
using code = ka::archive_exception::exception_code;
using binary_test::header_bytes;
using binary_test::length_item;
using binary_test::octets;

// A locale the tests can recognise, so that "restored" means the caller's own locale.
struct marked_numpunct : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
};

// The code of the archive_exception `f` throws; fails the test for any other outcome.
code thrown_code(const std::function<void()>& f) {
    try {
        f();
    } catch (const ka::archive_exception& e) {
        return e.code;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return ka::archive_exception::uninitialized_exception;
    }
    ADD_FAILURE() << "nothing was thrown";
    return ka::archive_exception::uninitialized_exception;
}

class BinaryErrors : public binary_test::scratch_file {
protected:
    std::locale own{std::locale::classic(), new marked_numpunct};

    // Constructs a binary_wiarchive with `flags` on a file holding `bytes` and returns the
    // code it throws; checks that the stream has its own locale back afterwards.
    code construction_fails(const std::string& bytes, unsigned int flags = 0) {
        write_bytes(bytes);
        std::wifstream is(path, std::ios::binary);
        is.imbue(own);
        const code c = thrown_code([&] { ka::binary_wiarchive ia(is, flags); });
        EXPECT_TRUE(is.getloc() == own);
        EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(is.getloc()).decimal_point(), L',');
        return c;
    }

    // An input archive without header over `bytes` in a file.
    struct reader {
        std::wifstream is;
        ka::binary_wiarchive ia;
        explicit reader(const std::filesystem::path& p)
            : is(p, std::ios::binary), ia(is, ka::no_header) {}
    };
};

// An archive class of its own, to see what the header check told the core part.
class probe_wiarchive : public ka::binary_wiarchive_impl<probe_wiarchive> {
public:
    explicit probe_wiarchive(std::wistream& is) : binary_wiarchive_impl(is, ka::no_header) {}
};

std::string with(std::string bytes, std::size_t at, std::initializer_list<unsigned char> put) {
    for (unsigned char b : put)
        bytes[at++] = static_cast<char>(b);
    return bytes;
}

TEST_F(BinaryErrors, HeaderChecks) {
    struct header_case {
        int line;
        std::string bytes;
        code expected;
    };
    const std::string good = header_bytes();
    const std::string short_signature =
        length_item(18) + "kelvo_serializatio" + octets({0, 0}) + good.substr(28);
    const header_case cases[] = {
        // An empty stream holds no header, as the text reader also says.
        {__LINE__, "", ka::archive_exception::invalid_signature},
        {__LINE__, with(good, 8, {'K'}), ka::archive_exception::invalid_signature},
        {__LINE__, with(good, 26, {'m'}), ka::archive_exception::invalid_signature},
        {__LINE__, short_signature, ka::archive_exception::invalid_signature},
        // A length that no archive has: refused without reading that much.
        {__LINE__, length_item(std::numeric_limits<std::uint64_t>::max()) + "abcd",
         ka::archive_exception::invalid_signature},
        {__LINE__, with(good, 28, {2}), ka::archive_exception::unsupported_version},
        {__LINE__, with(good, 28, {255}), ka::archive_exception::unsupported_version},
        {__LINE__, with(good, 32, {8}), ka::archive_exception::incompatible_native_format},
        // Written where long is 4 bytes.
        {__LINE__, with(good, 36, {4}), ka::archive_exception::incompatible_native_format},
        {__LINE__, with(good, 40, {8}), ka::archive_exception::incompatible_native_format},
        {__LINE__, with(good, 44, {4}), ka::archive_exception::incompatible_native_format},
        // Written with the other byte order: the size bytes pass, the probe does not.
        {__LINE__, with(good, 48, {0, 0, 0, 1}), ka::archive_exception::incompatible_native_format},
        // A stream written without a header, read as if it had one.
        {__LINE__, octets({1, 0, 0, 0, 2, 0, 0, 0}), ka::archive_exception::invalid_signature},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(construction_fails(c.bytes), c.expected);
    }
}

TEST_F(BinaryErrors, NewerVersionReachesTheCorePartBeforeItIsRefused) {
    write_bytes(with(header_bytes(), 28, {2}));
    std::wifstream is(path, std::ios::binary);
    probe_wiarchive ia(is);
    EXPECT_EQ(thrown_code([&] { ia.init(); }), ka::archive_exception::unsupported_version);
    EXPECT_EQ(ia.get_library_version(), 2u);
}

// Wherever a file is cut inside its header, construction ends in an archive exception and the
// stream gets its locale back.
TEST_F(BinaryErrors, EveryTruncatedHeaderIsRefused) {
    const std::string good = header_bytes();
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        const code c = construction_fails(good.substr(0, n));
        EXPECT_TRUE(c == ka::archive_exception::stream_error ||
                    c == ka::archive_exception::invalid_signature ||
                    c == ka::archive_exception::incompatible_native_format)
            << c;
    }
}

// An item the stream cuts short is reported by its own load, so that an archive cut inside
// its last item cannot load as if it ended in zeros.
TEST_F(BinaryErrors, TruncatedItemThrowsStreamErrorAtOnce) {
    for (const std::string& bytes : {std::string(), octets({0x78, 0x56})}) {
        write_bytes(bytes);
        reader r(path);
        ka::object_id_type id(99);
        EXPECT_EQ(thrown_code([&] { static_cast<kd::basic_iarchive&>(r.ia).vload(id); }),
                  ka::archive_exception::stream_error);
        int next = 0;
        EXPECT_EQ(thrown_code([&] { r.ia.load(next); }), ka::archive_exception::stream_error);
    }
    // The bytes a cut block did not deliver are zero, never what the buffer held before.
    write_bytes(octets({1, 2, 3, 4, 5, 6, 7, 8}));
    reader r(path);
    unsigned char block[12];
    std::memset(block, 0xEE, sizeof block);
    EXPECT_EQ(thrown_code([&] { r.ia.load_binary(block, sizeof block); }),
              ka::archive_exception::stream_error);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 12),
              octets({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST_F(BinaryErrors, ClassNameLongerThan127IsRefused) {
    for (std::uint64_t length : {std::uint64_t{128}, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(length);
        write_bytes(length_item(length) + std::string(128, 'n'));
        reader r(path);
        char buffer[ka::class_name_type::buffer_size + 8];
        std::memset(buffer, '?', sizeof buffer);
        ka::class_name_type name(buffer);
        EXPECT_EQ(thrown_code([&] { static_cast<kd::basic_iarchive&>(r.ia).vload(name); }),
                  ka::archive_exception::class_name_too_long);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '?'));
    }
}

// A length prefix larger than the data behind it ends in stream_error once the data runs
// out, without first committing memory for the claimed length.
TEST_F(BinaryErrors, LyingStringLengthEndsInStreamError) {
    for (std::uint64_t length : {std::uint64_t{1} << 40, std::uint64_t{1} << 62,
                                 std::numeric_limits<std::uint64_t>::max()}) {
        SCOPED_TRACE(length);
        write_bytes(length_item(length) + std::string(300000, 'd'));
        {
            reader r(path);
            std::string s;
            EXPECT_EQ(thrown_code([&] { r.ia.load(s); }), ka::archive_exception::stream_error);
            EXPECT_LE(s.capacity(), 1u << 20);
        }
        {
            reader r(path);
            std::wstring ws;
            EXPECT_EQ(thrown_code([&] { r.ia.load(ws); }), ka::archive_exception::stream_error);
            EXPECT_LE(ws.capacity(), 1u << 20);
        }
    }
}

TEST_F(BinaryErrors, PointerFormsAreBoundedByTheCallersCapacity) {
    const std::string stored = length_item(5) + "abcde" + octets({0, 0, 0});
    const std::wstring wide_stored = L"vwxyz";
    struct capacity_case {
        std::size_t capacity;
        bool fits;
    };
    for (const capacity_case c : {capacity_case{0, false}, capacity_case{5, false},
                                  capacity_case{6, true}, capacity_case{7, true}}) {
        SCOPED_TRACE(c.capacity);
        write_bytes(stored);
        {
            reader r(path);
            char buffer[16];
            std::memset(buffer, '?', sizeof buffer);
            if (c.fits) {
                r.ia.load(buffer, c.capacity);
                EXPECT_STREQ(buffer, "abcde");
            } else {
                EXPECT_EQ(thrown_code([&] { r.ia.load(buffer, c.capacity); }),
                          ka::archive_exception::array_size_too_short);
                EXPECT_EQ(std::string(buffer, 16), std::string(16, '?'));
            }
        }
        std::string wide_bytes = length_item(5);
        for (wchar_t w : wide_stored)
            wide_bytes += octets({static_cast<unsigned char>(w), 0, 0, 0});
        write_bytes(wide_bytes);
        {
            reader r(path);
            wchar_t buffer[16];
            std::wmemset(buffer, L'?', 16);
            if (c.fits) {
                r.ia.load(buffer, c.capacity);
                EXPECT_EQ(std::wstring(buffer), wide_stored);
            } else {
                EXPECT_EQ(thrown_code([&] { r.ia.load(buffer, c.capacity); }),
                          ka::archive_exception::array_size_too_short);
                EXPECT_EQ(std::wstring(buffer, 16), std::wstring(16, L'?'));
            }
        }
    }
}

TEST_F(BinaryErrors, AnyNonZeroByteIsATrueBool) {
    write_bytes(octets({2, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    reader r(path);
    bool b = false;
    r.ia.load(b);
    EXPECT_TRUE(b);
    b = false;
    r.ia.load(b);
    EXPECT_TRUE(b);
    r.ia.load(b);
    EXPECT_FALSE(b);
}

TEST_F(BinaryErrors, FailedOutputStream) {
    std::wofstream os(path, std::ios::binary);
    os.imbue(own);
    {
        ka::binary_woarchive oa(os, ka::no_header);
        os.setstate(std::ios::failbit);
        const std::function<void()> writes[] = {
            [&] { oa.save(1); },
            [&] { oa.save(std::string("abc")); },
            [&] { oa.save(L"abc"); },
            [&] { oa.save_binary("abcdef", 6); },
            [&] { static_cast<kd::basic_oarchive&>(oa).vsave(ka::object_id_type(1)); },
            [&] { static_cast<kd::basic_oarchive&>(oa).vsave(ka::class_name_type("n")); },
        };
        for (const auto& w : writes) {
            EXPECT_EQ(thrown_code(w), ka::archive_exception::stream_error);
        }
    }  // the destructor flushes a failed stream and throws nothing
    EXPECT_TRUE(os.getloc() == own);
    os.clear();
    os.flush();
    EXPECT_EQ(file_bytes(), "");

    // Construction on a failed stream: nothing written, the locale given back.
    os.setstate(std::ios::badbit);
    EXPECT_EQ(thrown_code([&] { ka::binary_woarchive oa(os); }),
              ka::archive_exception::stream_error);
    EXPECT_TRUE(os.getloc() == own);
}

// A stream buffer that accepts nothing.
struct refusing_buffer : std::wstreambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST_F(BinaryErrors, StreamsThatThrowStillReportArchiveExceptions) {
    refusing_buffer refusing;
    std::wostream out(&refusing);
    out.exceptions(std::ios::badbit | std::ios::failbit);
    EXPECT_EQ(thrown_code([&] { ka::binary_woarchive oa(out); }),
              ka::archive_exception::stream_error);

    write_bytes(header_bytes().substr(0, 30));
    std::wifstream is(path, std::ios::binary);
    is.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    EXPECT_EQ(thrown_code([&] { ka::binary_wiarchive ia(is); }),
              ka::archive_exception::stream_error);
}

}  // namespace
