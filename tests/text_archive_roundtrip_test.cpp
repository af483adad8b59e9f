/*
 * Checks that what text_woarchive writes, text_wiarchive reads back unchanged. The typed tests
 * give the fixture a writing and a reading callback; it runs the first on a medium, which adds a
 * tail behind the archive, then the second on the same medium with the same flags. The reader must
 * load in the order in which the writer saved. Afterwards the medium checks that just the tail is
 * left, so a reader that takes too little or too much fails even if its values were right. The
 * plain tests at the end use string streams directly, to look at single characters or at locales.
 */
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace ka = kelvo::archive;
using ka::text_wiarchive;
using ka::text_woarchive;

ka::detail::basic_oarchive& core(text_woarchive& oa) {
    return oa;
}
ka::detail::basic_iarchive& core(text_wiarchive& ia) {
    return ia;
}

using writer = std::function<void(text_woarchive&)>;
using reader = std::function<void(text_wiarchive&)>;

// Where an archive goes: an in-memory stream or a file.
struct string_medium {
    std::wstring text;
    void write(unsigned int flags, const writer& w) {
        std::wostringstream os;
        {
            // The archive has its own block so that its destructor is done with the stream before
            // the tail is appended; anything it still wrote would otherwise land behind the tail.
            text_woarchive oa(os, flags);
            w(oa);
        }
        os << L" |end";  // more text after the archive, from a separator on
        text = os.str();
    }
    void read(unsigned int flags, const reader& r) {
        std::wistringstream is(text);
        {
            text_wiarchive ia(is, flags);
            r(ia);
        }
        check_rest(is);
    }
    // The reader took exactly what the writer wrote; only the line feed that ends a raw
    // block may be left. `newline` and `space` are spelled as they are in the file.
    static void check_rest(std::wistream& is, const std::wstring& newline = L"\n",
                           const std::wstring& space = L" ") {
        // Stream buffer iterators skip no white space, so a blank or line feed that the reader
        // failed to take shows up here.
        const std::wstring rest(std::istreambuf_iterator<wchar_t>(is), {});
        EXPECT_TRUE(rest == space + L"|end" || rest == newline + space + L"|end")
            << "left over: " << ::testing::PrintToString(rest);
    }
};

struct file_medium {
    std::string path;
    file_medium() {
        // The file is named after the running test alone. A test that makes several round trips
        // reuses it, and each write opens it anew, which cuts off the old contents.
        path = ::testing::TempDir() + "text_archive_roundtrip_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    }
    ~file_medium() { std::remove(path.c_str()); }
    void write(unsigned int flags, const writer& w) {
        std::wofstream os(path, std::ios::binary);
        {
            text_woarchive oa(os, flags);
            w(oa);
        }
        // More text after the archive, from a separator on, which the reader takes in the
        // archive's own form while it reads the archive's last number.
        os << separator(flags, L' ') << L"|end";
        ASSERT_TRUE(os.good());
    }
    void read(unsigned int flags, const reader& r) {
        std::wifstream is(path, std::ios::binary);
        {
            text_wiarchive ia(is, flags);
            r(ia);
        }
        // The archive gave the stream its own locale back in the middle of the file: a line
        // feed the archive wrote through the pass-through facet is read as its 4 bytes now.
        string_medium::check_rest(is, separator(flags, L'\n'), separator(flags, L' '));
    }
    // A separator as the file holds it, read back without the archive's facet: 4 bytes when
    // the archive wrote through its pass-through facet.
    static std::wstring separator(unsigned int flags, wchar_t c) {
        if ((flags & ka::no_codecvt) != 0) return std::wstring(1, c);
        // The bytes come low byte first, and a stream with its own locale sees them as four
        // characters: a space is L' ' followed by three null characters. The same string serves
        // for writing the tail and for comparing it.
        return std::wstring{c, L'\0', L'\0', L'\0'};
    }
};

template <class Medium>
class TextArchiveRoundTrip : public ::testing::Test {
protected:
    Medium medium;
    // Both halves get the same flags, since the reader has to expect the header and the character
    // form that the writer chose.
    void round_trip(const writer& w, const reader& r, unsigned int flags = 0) {
        medium.write(flags, w);
        medium.read(flags, r);
    }
};

using media = ::testing::Types<string_medium, file_medium>;
// Names the instantiations by their medium (a name generator also keeps the macro call
// within standard C++17, where a variadic macro needs an argument for its "...").
struct medium_names {
    template <class Medium>
    static std::string GetName(int) {
        return std::is_same_v<Medium, string_medium> ? "string" : "file";
    }
};
TYPED_TEST_SUITE(TextArchiveRoundTrip, media, medium_names);

TYPED_TEST(TextArchiveRoundTrip, TokensAndHeader) {
    this->round_trip(
        [](text_woarchive& oa) {
            core(oa).vsave(ka::class_id_type(-7));
            core(oa).vsave(ka::class_id_optional_type(3));
            core(oa).vsave(ka::tracking_type(true));
            core(oa).vsave(ka::version_type(4294967295u));
            core(oa).vsave(ka::object_id_type(12));
            core(oa).vsave(ka::class_name_type("ns::thing"));
            core(oa).vsave(ka::object_id_type(0));
            core(oa).vsave(ka::tracking_type(false));
        },
        [](text_wiarchive& ia) {
            EXPECT_EQ(core(ia).get_library_version(), ka::ARCHIVE_VERSION());
            ka::class_id_type cid;
            core(ia).vload(cid);
            EXPECT_EQ(cid, ka::class_id_type(-7));
            // The 3 that was saved has to leave the reader's 99 untouched, and the next load has
            // to find the tracking flag. A 3 left behind in the stream would be taken for that
            // flag.
            ka::class_id_optional_type optional(99);
            core(ia).vload(optional);
            EXPECT_EQ(optional, ka::class_id_optional_type(99));
            ka::tracking_type tracking;
            core(ia).vload(tracking);
            EXPECT_TRUE(tracking.value());
            ka::version_type version;
            core(ia).vload(version);
            EXPECT_EQ(version.value(), 4294967295u);
            ka::object_id_type oid;
            core(ia).vload(oid);
            EXPECT_EQ(oid.value(), 12u);
            // The token refers to the caller's array and the load fills that array, so it has to
            // outlive the token.
            char name[ka::class_name_type::buffer_size];
            ka::class_name_type name_token(name);
            core(ia).vload(name_token);
            EXPECT_STREQ(name, "ns::thing");
            // The variable still holds 12 and `tracking` still holds true, so the last two loads
            // show that zero and false overwrite an old value.
            core(ia).vload(oid);
            EXPECT_EQ(oid.value(), 0u);
            core(ia).vload(tracking);
            EXPECT_FALSE(tracking.value());
        });
}

TYPED_TEST(TextArchiveRoundTrip, ExtremesOfEveryArithmeticType) {
    this->round_trip(
        [](text_woarchive& oa) {
            oa.save(true);
            oa.save(false);
            // The counter is an int because a signed 8-bit one could never reach 128 and the loop
            // would not end. The casts yield all 256 values whether plain char is signed or not.
            for (int c = -128; c < 128; ++c)
                oa.save(static_cast<char>(c));
            for (int c = -128; c < 128; ++c)
                oa.save(static_cast<signed char>(c));
            for (int c = 0; c < 256; ++c)
                oa.save(static_cast<unsigned char>(c));
            oa.save(L'\0');
            oa.save(static_cast<wchar_t>(0x10FFFF));
            oa.save(std::numeric_limits<wchar_t>::max());
            oa.save(std::numeric_limits<wchar_t>::min());
            oa.save(static_cast<wchar_t>(-1));
            oa.save(std::numeric_limits<short>::min());
            oa.save(std::numeric_limits<unsigned short>::max());
            oa.save(std::numeric_limits<int>::min());
            oa.save(std::numeric_limits<unsigned int>::max());
            oa.save(std::numeric_limits<long>::min());
            oa.save(std::numeric_limits<unsigned long>::max());
            oa.save(std::numeric_limits<long long>::min());
            oa.save(std::numeric_limits<unsigned long long>::max());
            oa.save(std::numeric_limits<float>::denorm_min());
            oa.save(std::numeric_limits<float>::max());
            // For floating types min() is the smallest positive normal number, not the most
            // negative one, hence the minus sign.
            oa.save(-std::numeric_limits<double>::min());
            oa.save(std::numeric_limits<double>::max());
            oa.save(-0.0);
            oa.save(std::numeric_limits<long double>::max());
        },
        [](text_wiarchive& ia) {
            bool b = false;
            ia.load(b);
            EXPECT_TRUE(b);
            ia.load(b);
            EXPECT_FALSE(b);
            for (int c = -128; c < 128; ++c) {
                char v = 0;
                ia.load(v);
                // Where plain char is unsigned, -1 is stored as 255, so the expected value needs
                // the same cast as the saved one.
                EXPECT_EQ(v, static_cast<char>(c));
            }
            for (int c = -128; c < 128; ++c) {
                signed char v = 0;
                ia.load(v);
                EXPECT_EQ(v, c);
            }
            for (int c = 0; c < 256; ++c) {
                unsigned char v = 0;
                ia.load(v);
                EXPECT_EQ(v, c);
            }
            for (wchar_t expected :
                 {L'\0', static_cast<wchar_t>(0x10FFFF), std::numeric_limits<wchar_t>::max(),
                  std::numeric_limits<wchar_t>::min(), static_cast<wchar_t>(-1)}) {
                wchar_t v = 0;
                ia.load(v);
                EXPECT_EQ(v, expected);
            }
            // The argument's type picks the load overload through decltype, so each call has to
            // pass exactly the type that was saved at that place.
            const auto expect = [&ia](auto expected) {
                decltype(expected) v{};
                ia.load(v);
                EXPECT_EQ(v, expected);
            };
            expect(std::numeric_limits<short>::min());
            expect(std::numeric_limits<unsigned short>::max());
            expect(std::numeric_limits<int>::min());
            expect(std::numeric_limits<unsigned int>::max());
            expect(std::numeric_limits<long>::min());
            expect(std::numeric_limits<unsigned long>::max());
            expect(std::numeric_limits<long long>::min());
            expect(std::numeric_limits<unsigned long long>::max());
            expect(std::numeric_limits<float>::denorm_min());
            expect(std::numeric_limits<float>::max());
            expect(-std::numeric_limits<double>::min());
            expect(std::numeric_limits<double>::max());
            // Negative zero compares equal to 0.0, so `expect` would miss a lost sign; signbit
            // tells the two apart. Starting from 1 shows that the load stored something.
            double zero = 1;
            ia.load(zero);
            EXPECT_EQ(zero, 0.0);
            EXPECT_TRUE(std::signbit(zero));
            expect(std::numeric_limits<long double>::max());
        });
}

// Copying the bytes yields the value with that pattern without breaking the aliasing rules;
// 0x3F800000, for example, becomes 1.0f. Bits must be at least as large as Float, because sizeof f
// bytes are read from it.
template <class Float, class Bits>
Float from_bits(Bits bits) {
    Float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

template <class Float>
void expect_same_float(Float got, Float expected) {
    // A NaN equals nothing, not even itself, so it needs a branch of its own; its payload bits are
    // not compared.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got));
        EXPECT_EQ(std::signbit(got), std::signbit(expected));
    } else {
        // Comparing bytes instead of values tells 0.0 from -0.0. This fits float and double; a
        // long double can have padding bytes with arbitrary contents.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << expected << " came back as " << got;
    }
}

// Every float must come back bit for bit (NaN: as a NaN of the same sign).
TYPED_TEST(TextArchiveRoundTrip, FloatsAndDoublesOverManyBitPatterns) {
    std::mt19937_64 random(4);
    std::vector<float> floats = {0.0f,
                                 -0.0f,
                                 1.00058055e-36f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::lowest()};
    std::vector<double> doubles = {std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min(),
                                   0.1,
                                   1.0 / 3};
    const int sample = std::is_same_v<TypeParam, string_medium> ? 300000 : 20000;
    for (int i = 0; i < sample; ++i) {
        // The cast keeps the low 32 bits of a 64-bit draw. About one random float in 256 has all
        // its exponent bits set and so is an infinity or a NaN; for doubles it is one in 2048.
        floats.push_back(from_bits<float>(static_cast<std::uint32_t>(random())));
        doubles.push_back(from_bits<double>(static_cast<std::uint64_t>(random())));
    }
    this->round_trip(
        [&](text_woarchive& oa) {
            for (float f : floats)
                oa.save(f);
            for (double d : doubles)
                oa.save(d);
        },
        [&](text_wiarchive& ia) {
            for (float f : floats) {
                float got = 0;
                ia.load(got);
                expect_same_float(got, f);
                // EXPECT macros do not stop the test, so the reader gives up at the first mismatch
                // instead of reporting one for each value behind it. The medium then reports the
                // unread values as left over too.
                if (::testing::Test::HasFailure()) return;
            }
            for (double d : doubles) {
                double got = 0;
                ia.load(got);
                expect_same_float(got, d);
                if (::testing::Test::HasFailure()) return;
            }
        });
}

TYPED_TEST(TextArchiveRoundTrip, StringsInAllFourFormsOfEveryShortLength) {
    // Nine characters with blanks at both ends and inside, so the prefixes run from the empty
    // string over a lone space to the full text, and white space cannot mark where a string stops.
    const std::string base = " a\nb c\td ";
    this->round_trip(
        [&](text_woarchive& oa) {
            for (std::size_t n = 0; n <= base.size(); ++n) {
                const std::string narrow = base.substr(0, n);
                const std::wstring wide(narrow.begin(), narrow.end());
                oa.save(narrow);
                oa.save(narrow.c_str());
                oa.save(wide);
                oa.save(wide.c_str());
            }
        },
        [&](text_wiarchive& ia) {
            for (std::size_t n = 0; n <= base.size(); ++n) {
                const std::string narrow = base.substr(0, n);
                const std::wstring wide(narrow.begin(), narrow.end());
                // The old contents show that a load replaces the string, even by an empty one at
                // length 0.
                std::string s = "junk";
                ia.load(s);
                EXPECT_EQ(s, narrow);
                char cbuf[16];
                ia.load(cbuf, sizeof cbuf);
                EXPECT_EQ(std::string(cbuf), narrow);
                std::wstring w = L"junk";
                ia.load(w);
                EXPECT_EQ(w, wide);
                wchar_t wbuf[16];
                // The size counts elements, not bytes: sizeof wbuf would promise more room than
                // the array has. 16 is enough for nine characters and the terminator.
                ia.load(wbuf, 16);
                EXPECT_EQ(std::wstring(wbuf), wide);
            }
        });
}

TYPED_TEST(TextArchiveRoundTrip, EveryByteOfANarrowStringAndLongStrings) {
    // The first byte is a null, so this has to be saved as a std::string; as a C string it would
    // end at once.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::wstring wide_long;
    // The values climb in steps of 97 from 0 to 969903, so the string starts with a null character
    // and passes through the surrogate range, for example at 571 * 97 = 55387 (0xD85B).
    for (int i = 0; i < 10000; ++i)
        wide_long += static_cast<wchar_t>(i * 97 % 0x10FFFF);
    const std::string narrow_long(9000, 'x');
    this->round_trip(
        [&](text_woarchive& oa) {
            oa.save(all);
            oa.save(wide_long);
            oa.save(narrow_long);
        },
        [&](text_wiarchive& ia) {
            std::string s;
            ia.load(s);
            EXPECT_EQ(s, all);
            std::wstring w;
            ia.load(w);
            EXPECT_EQ(w, wide_long);
            ia.load(s);
            EXPECT_EQ(s, narrow_long);
        });
}

TYPED_TEST(TextArchiveRoundTrip, RawBlocksOfEveryLengthUpTo110) {
    std::vector<std::string> blocks;
    std::mt19937 random(7);
    // blocks[n] holds n bytes, so the index doubles as the length further down. The empty block is
    // among them.
    for (std::size_t n = 0; n <= 110; ++n) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i)
            bytes += static_cast<char>(random());
        blocks.push_back(bytes);
    }
    this->round_trip(
        [&](text_woarchive& oa) {
            for (std::size_t n = 0; n < blocks.size(); ++n) {
                oa.save_binary(blocks[n].data(), n);
                // Alternate the items that follow a block.
                if (n % 2 == 0) {
                    // Tokens go through vsave and numbers through save, and both have to be found
                    // correctly behind a block.
                    core(oa).vsave(ka::object_id_type(static_cast<std::uint32_t>(n)));
                } else {
                    oa.save(static_cast<int>(n));
                }
            }
        },
        [&](text_wiarchive& ia) {
            for (std::size_t n = 0; n < blocks.size(); ++n) {
                std::string bytes(n, '\0');
                ia.load_binary(bytes.data(), n);
                EXPECT_EQ(bytes, blocks[n]) << n;
                if (n % 2 == 0) {
                    ka::object_id_type oid;
                    core(ia).vload(oid);
                    EXPECT_EQ(oid.value(), n);
                } else {
                    int value = 0;
                    ia.load(value);
                    EXPECT_EQ(value, static_cast<int>(n));
                }
            }
        });
}

TYPED_TEST(TextArchiveRoundTrip, WithoutHeaderOrFacet) {
    // 3 sets both bits at once; the other typed tests run with 0. Each pass writes its medium
    // afresh, so nothing of the previous pass is read.
    for (unsigned int flags : {1u, 2u, 3u}) {
        this->round_trip(
            [](text_woarchive& oa) {
                oa.save(std::string("abc"));
                oa.save(2.5);
                // The archive ends in a raw block here, so the rest that the medium checks may
                // begin with the block's line feed.
                oa.save_binary("xyz", 3);
            },
            [](text_wiarchive& ia) {
                std::string s;
                ia.load(s);
                EXPECT_EQ(s, "abc");
                double d = 0;
                ia.load(d);
                EXPECT_EQ(d, 2.5);
                char bytes[3];
                ia.load_binary(bytes, 3);
                EXPECT_EQ(std::string(bytes, 3), "xyz");
            },
            flags);
    }
}

// The block reader takes exactly the characters of the block and its "=".
TEST(TextArchiveBlocks, ReaderStopsRightAfterTheBlock) {
    for (std::size_t n : {1u, 2u, 3u, 54u, 55u, 56u, 57u}) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i)
            bytes += static_cast<char>(0x41 + i);
        std::wostringstream os;
        {
            text_woarchive oa(os, ka::no_header);
            oa.save_binary(bytes.data(), n);
        }
        std::wistringstream is(os.str() + L"#");
        text_wiarchive ia(is, ka::no_header);
        std::string back(n, '\0');
        ia.load_binary(back.data(), n);
        EXPECT_EQ(back, bytes);
        // get() skips no white space. The line feed behind the block must still be there, followed
        // at once by the marker; a reader that went too far would already have taken one of them.
        EXPECT_EQ(is.get(), L'\n') << n;
        EXPECT_EQ(is.get(), L'#') << n;
    }
}

TEST(TextArchiveStrings, OnlyTheOneSpaceAfterTheLengthIsSkipped) {
    // Traced: 4, one separating space, then the four characters "  ab"; a space, 3, one separating
    // space, then the three characters "\n\nx". A reader that skipped all white space after a
    // length would lose the leading blanks and read past the string's end.
    std::wistringstream is(L"4   ab 3 \n\nx");
    text_wiarchive ia(is, ka::no_header);
    std::wstring w;
    ia.load(w);
    EXPECT_EQ(w, L"  ab");
    std::string s;
    ia.load(s);
    EXPECT_EQ(s, "\n\nx");
}

// Narrow strings under a multibyte global locale and a caller's own stream locale.
TEST(TextArchiveStrings, Utf8BytesRoundTripWithTheCallersLocale) {
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale changes.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    // The accented letter takes two bytes and the euro sign three, while \xFF is valid nowhere in
    // UTF-8, so the text as a whole cannot be decoded and has to survive as bytes.
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xFF";
    std::wstringstream ss;
    ss.imbue(std::locale("C.UTF-8"));
    {
        text_woarchive oa(ss, ka::no_codecvt);
        oa.save(text);
    }
    {
        text_wiarchive ia(ss, ka::no_codecvt);
        std::string back;
        ia.load(back);
        EXPECT_EQ(back, text);
    }
    // The C locale belongs to the whole process, so later tests would otherwise run under this
    // one.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
