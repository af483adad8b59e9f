// Streams whose exception mask the caller set: a valid archive saves and loads whatever the
// mask, the mask is the caller's again after every archive call, and a failing archive ends in
// one of the library's exceptions, never in the stream's own std::ios_base::failure.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/serialization.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace {

namespace ka = kelvo::archive;
using std::ios_base;

const ios_base::iostate masks[] = {
    ios_base::eofbit,
    ios_base::failbit,
    ios_base::badbit,
    ios_base::eofbit | ios_base::failbit,
    ios_base::failbit | ios_base::badbit,
    ios_base::eofbit | ios_base::failbit | ios_base::badbit,
};

// Values picked to be awkward for a stream: -1 in several types, a count above the signed 32-bit
// range, and a fraction that must come back bit for bit to compare equal. A new member has to be
// added to both operator== and serialize.
struct sample {
    int minus_one = -1;
    unsigned int count = 4000000000u;
    double ratio = 1.0 / 3;
    std::wstring wide;
    std::string narrow = "text with spaces\n";
    wchar_t eof_char = static_cast<wchar_t>(-1);
    std::vector<int> minus_ones;
    int last = 7;  // one character: a cut anywhere removes it

    bool operator==(const sample& o) const {
        return minus_one == o.minus_one && count == o.count && ratio == o.ratio && wide == o.wide &&
               narrow == o.narrow && eof_char == o.eof_char && minus_ones == o.minus_ones &&
               last == o.last;
    }
    // Serves saving and loading alike, so this order is the archive's order. `last` has to stay at
    // the end for the cut test, and the XML test searches for the element name that minus_one gets
    // here.
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        ar& KELVO_NVP(minus_one) & KELVO_NVP(count) & KELVO_NVP(ratio) & KELVO_NVP(wide) &
            KELVO_NVP(narrow) & KELVO_NVP(eof_char) & KELVO_NVP(minus_ones) & KELVO_NVP(last);
    }
};

// Large enough that its characters and units cross many buffer refills, with the end-of-file
// value among them.
sample large_sample() {
    sample s;
    s.wide = std::wstring(20000, static_cast<wchar_t>(-1));
    // Every third character from index 0 becomes L'w', leaving pairs of eof-valued ones between
    // them: 6667 of the 20000 are L'w' and 13333 keep the value -1.
    for (std::size_t i = 0; i < s.wide.size(); i += 3)
        s.wide[i] = L'w';
    s.minus_ones.assign(20000, -1);
    return s;
}

// Kept short because the cut and full-buffer tests repeat a whole load or save for each length of
// its archive, under each mask.
sample small_sample() {
    sample s;
    s.wide = L"ab";
    s.minus_ones = {-1, 2};
    return s;
}

enum class outcome { loaded, library_exception, stream_exception };

// Turns the way `f` ended into a value that tests can compare. `loaded` means only that nothing
// was thrown, so saves use it too. The stream's own failure gets a separate result, which no test
// expects; exceptions of other types pass through and fail the test.
outcome run(const std::function<void()>& f) {
    try {
        f();
        return outcome::loaded;
    } catch (const ka::archive_exception&) {
        return outcome::library_exception;
    } catch (const ka::iterators::dataflow_exception&) {
        return outcome::library_exception;
    } catch (const ios_base::failure&) {
        return outcome::stream_exception;
    }
}

// Packs the two archive types into one, since a typed test is instantiated over a single type.
template <class OArchive, class IArchive>
struct kind {
    using oarchive = OArchive;
    using iarchive = IArchive;
};

template <class Kind>
class ExceptionMask : public ::testing::Test {
protected:
    using oarchive = typename Kind::oarchive;
    using iarchive = typename Kind::iarchive;

    // The process id keeps parallel test processes apart. The name is that of the test without its
    // suite, so the text and binary variants share a path within one process, where they run one
    // after the other.
    std::string path() const {
        return ::testing::TempDir() + "kelvo_mask_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // Runs after every test, including those that made no file; remove then just returns an error,
    // which is ignored.
    void TearDown() override { std::remove(path().c_str()); }

    // The reference archive, written under the default mask. The inner scope destroys the archive
    // before the string is read, so anything its destructor writes is included.
    static std::wstring saved(const sample& s) {
        std::wostringstream os;
        {
            oarchive oa(os);
            oa << KELVO_NVP(s);
        }
        return os.str();
    }
    // Loads a sample from `is`, whose mask is `mask`; the mask must be the same afterwards.
    static outcome load_from(std::wistream& is, ios_base::iostate mask, sample& loaded) {
        // exceptions() throws at once if the stream already has a bit of the mask set. This call
        // is outside run, so a file that failed to open fails the test instead of passing for a
        // library exception.
        is.exceptions(mask);
        // The archive lives inside the lambda, so the mask check below also covers its destructor,
        // on success and during unwinding alike.
        const outcome o = run([&] {
            iarchive ia(is);
            ia >> KELVO_NVP(loaded);
        });
        EXPECT_EQ(is.exceptions(), mask);
        return o;
    }
};

using kinds = ::testing::Types<kind<ka::text_woarchive, ka::text_wiarchive>,
                               kind<ka::binary_woarchive, ka::binary_wiarchive>>;
struct kind_names {
    template <class Kind>
    static std::string GetName(int) {
        // Anything other than the text pair is named "binary", so a third pair needs its own
        // branch.
        return std::is_same_v<typename Kind::oarchive, ka::text_woarchive> ? "text" : "binary";
    }
};
TYPED_TEST_SUITE(ExceptionMask, kinds, kind_names);

TYPED_TEST(ExceptionMask, ValidArchivesSaveAndLoadInMemory) {
    const sample original = large_sample();
    for (const ios_base::iostate mask : masks) {
        SCOPED_TRACE(mask);
        std::wostringstream os;
        os.exceptions(mask);
        EXPECT_EQ(run([&] {
                      typename TestFixture::oarchive oa(os);
                      oa << KELVO_NVP(original);
                  }),
                  outcome::loaded);
        EXPECT_EQ(os.exceptions(), mask);
        // The mask must not alter a single character of the output. EXPECT_TRUE keeps a mismatch
        // from printing tens of thousands of characters.
        EXPECT_TRUE(os.str() == TestFixture::saved(original));
        std::wistringstream is(os.str());
        sample loaded;
        EXPECT_EQ(TestFixture::load_from(is, mask, loaded), outcome::loaded);
        EXPECT_TRUE(loaded == original);
    }
}

TYPED_TEST(ExceptionMask, ValidArchivesSaveAndLoadThroughAFile) {
    const sample original = large_sample();
    for (const ios_base::iostate mask : masks) {
        SCOPED_TRACE(mask);
        {
            // The block ends the stream's life, which flushes and closes the file before it is
            // opened for reading. Opening it again for the next mask truncates the old content.
            std::wofstream os(this->path(), std::ios::binary);
            os.exceptions(mask);
            EXPECT_EQ(run([&] {
                          typename TestFixture::oarchive oa(os);
                          oa << KELVO_NVP(original);
                      }),
                      outcome::loaded);
            EXPECT_EQ(os.exceptions(), mask);
        }
        std::wifstream is(this->path(), std::ios::binary);
        sample loaded;
        EXPECT_EQ(TestFixture::load_from(is, mask, loaded), outcome::loaded);
        EXPECT_TRUE(loaded == original);
    }
}

// Every strict prefix of an archive is refused with one of the library's exceptions.
TYPED_TEST(ExceptionMask, CutArchivesEndInTheLibrarysExceptions) {
    const std::wstring whole = TestFixture::saved(small_sample());
    for (const ios_base::iostate mask : masks) {
        // Stops one short of the full size, because the uncut archive would load.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            std::wistringstream is(whole.substr(0, length));
            sample loaded;
            EXPECT_EQ(TestFixture::load_from(is, mask, loaded), outcome::library_exception)
                << "mask " << mask << ", cut at " << length;
        }
    }
}

// A stream buffer that takes `room` characters and refuses the rest.
class full_buffer : public std::wstreambuf {
public:
    explicit full_buffer(std::size_t room) : room_(room) {}

protected:
    // No put area is ever set, so characters written to the buffer arrive here one at a time, and
    // the refusal comes at an exact position.
    int_type overflow(int_type c) override {
        // By the streambuf contract an eof argument brings no character to store, so it succeeds
        // without using up room. not_eof is needed because returning the argument itself would
        // signal failure.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (room_ == 0) return traits_type::eof();
        --room_;
        return c;
    }

private:
    std::size_t room_;
};

// A failing save is the library's exception; with badbit in the mask, at the call that
// failed, otherwise at the next save.
TYPED_TEST(ExceptionMask, FailingSavesEndInTheLibrarysExceptions) {
    const sample original = small_sample();
    // The length of a complete save, so each room tried below is at least one character too small.
    const std::size_t size = TestFixture::saved(original).size();
    for (const ios_base::iostate mask : masks) {
        for (std::size_t room = 0; room < size; ++room) {
            full_buffer buffer(room);
            std::wostream os(&buffer);
            os.exceptions(mask);
            bool sample_saved = false;
            const outcome o = run([&] {
                typename TestFixture::oarchive oa(os);
                oa << KELVO_NVP(original);
                // Reached only if saving the sample returned normally, which tells a failure at
                // that call from one at the next.
                sample_saved = true;
                // Without badbit in the mask the failed write may pass unreported; this second
                // save gives the library a call in which to notice the bad stream.
                const int more = 1;
                oa << KELVO_NVP(more);
            });
            EXPECT_EQ(o, outcome::library_exception) << "mask " << mask << ", room " << room;
            if ((mask & ios_base::badbit) != 0) {
                EXPECT_FALSE(sample_saved) << room;
            }
            EXPECT_EQ(os.exceptions(), mask);
        }
    }
}

// The XML archives read and write their numbers through the text archives' number code; a
// mask changes nothing there either.
TEST(ExceptionMaskXml, NumbersLoadAndAreCheckedWhateverTheMask) {
    const sample original = small_sample();
    std::wostringstream plain;
    {
        ka::xml_woarchive oa(plain);
        oa << KELVO_NVP(original);
    }
    std::wstring bad_number = plain.str();
    const std::wstring minus_one = L"<minus_one>-1</minus_one>";
    const std::size_t at = bad_number.find(minus_one);
    // Stops the test here if the element is written differently, since replace at npos would throw
    // std::out_of_range.
    ASSERT_NE(at, std::wstring::npos);
    // 4294967296 is 2^32: well-formed digits, but too large for a 32-bit int. Cut down to 32 bits
    // it would read as 0, so the load has to check the range, not just the syntax.
    bad_number.replace(at, minus_one.size(), L"<minus_one>4294967296</minus_one>");
    for (const ios_base::iostate mask : masks) {
        SCOPED_TRACE(mask);
        std::wostringstream os;
        os.exceptions(mask);
        EXPECT_EQ(run([&] {
                      ka::xml_woarchive oa(os);
                      oa << KELVO_NVP(original);
                  }),
                  outcome::loaded);
        EXPECT_EQ(os.exceptions(), mask);
        EXPECT_TRUE(os.str() == plain.str());
        for (const bool valid : {true, false}) {
            std::wistringstream is(valid ? plain.str() : bad_number);
            is.exceptions(mask);
            sample loaded;
            const outcome o = run([&] {
                ka::xml_wiarchive ia(is);
                ia >> KELVO_NVP(loaded);
            });
            EXPECT_EQ(o, valid ? outcome::loaded : outcome::library_exception);
            // After a refused load the sample may be partly filled, so its values are compared
            // only for the valid archive, while the mask is checked in both cases.
            if (valid) {
                EXPECT_TRUE(loaded == original);
            }
            EXPECT_EQ(is.exceptions(), mask);
        }
    }
}

}  // namespace
