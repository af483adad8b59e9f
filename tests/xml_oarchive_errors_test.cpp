// Errors of the XML output archive: invalid element names, invalid multibyte text, and
// streams that have failed or fail while being written.
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <ios>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "limited_sink.hpp"

namespace {

using kelvo::archive::archive_exception;
using kelvo::archive::class_id_type;
using kelvo::archive::class_name_type;
using kelvo::archive::no_header;
using kelvo::archive::object_id_type;
using kelvo::archive::xml_archive_exception;
using kelvo::archive::xml_woarchive;
using kelvo::archive::iterators::dataflow_exception;

// The text a new archive writes before its first element unless it is given no_header. The stream
// tests add a few characters to its length to choose where a stream gives out, so it has to match
// the writer's output exactly.
const std::wstring header =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    L"<!DOCTYPE kelvo_serialization>\n"
    L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";

// Checks only the code, so the caller states which error it expects. An exception of an unrelated
// type is not caught here and fails the test by leaving its body. A missing exception is recorded
// without stopping the test, so the checks after it still run.
template <class F>
void expect_code(F&& f, archive_exception::exception_code code) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const archive_exception& e) {
        EXPECT_EQ(e.code, code);
    }
}

// The name error belongs to an enumeration of xml_archive_exception, while the code field is
// compared as the base exception's type, hence the cast. The message is compared in full as well.
template <class F>
void expect_invalid_name(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const xml_archive_exception& e) {
        EXPECT_EQ(e.code, static_cast<archive_exception::exception_code>(
                              xml_archive_exception::invalid_xml_tag_name));
        EXPECT_STREQ(e.what(), "Invalid XML tag name");
    }
}

// Bytes that cannot be converted are reported by a different exception type from an invalid name,
// so a name refused for the wrong reason does not pass here.
template <class F>
void expect_conversion_error(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const dataflow_exception& e) {
        EXPECT_EQ(e.code, dataflow_exception::invalid_multibyte_conversion);
        EXPECT_STREQ(e.what(), "invalid multbyte/wide char conversion");
    }
}

TEST(XmlOarchiveNames, RejectedNamesWriteNothingAndChangeNothing) {
    // The names fail in different ways: empty, a space or markup character at some place, a
    // control character, a colon, or a first character allowed only later. In "0_ok" the leading
    // digit alone is at fault. All are ASCII, so no particular C locale has to be set.
    const char* const names[] = {"",     " a",  "a b", "a:b",  "a<b",  "a>b", "a*",    "a+b",
                                 "a\tb", "a/b", "a&b", "a\"b", "a'b",  "a=b", "a\x7f", "a\x01",
                                 "1a",   "9",   "-a",  ".a",   "0_ok", "-",   ".",     "a;"};
    for (const char* name : names) {
        SCOPED_TRACE(testing::Message() << "name \"" << name << "\"");
        std::wostringstream os;
        {
            xml_woarchive oa(os, no_header);
            oa.save_start("outer");
            oa.vsave(class_id_type(1));
            // At this point the output is <outer class_id="1" with no closing bracket. Comparing
            // with it shows that neither refused call closed the tag or began another.
            const std::wstring before = os.str();
            expect_invalid_name([&] { oa.save_start(name); });
            // The end tag's name is tested too, before the nesting changes. If this refused call
            // had left a level, the indentation of the next element would give it away.
            expect_invalid_name([&] { oa.save_end(name); });
            EXPECT_EQ(os.str(), before);
            // The start tag is still open and the nesting as it was.
            oa.save_start("inner");
            oa.end_preamble();
            oa.save(1);
            oa.save_end("inner");
            oa.save_end("outer");
        }
        // The single tab shows that inner is at depth one, so the refused calls neither added nor
        // removed a level. The bracket after class_id was written by save_start("inner"), as outer
        // never had its own end_preamble.
        EXPECT_EQ(os.str(), L"<outer class_id=\"1\">\n\t<inner>1</inner>\n</outer>\n");
    }
}

// Narrow text is converted in the current global C locale, here UTF-8.
class XmlOarchiveUtf8 : public ::testing::Test {
protected:
    void SetUp() override {
        // With a null argument setlocale only reports the current locale. The result is copied
        // into a string because the next setlocale call may overwrite the storage it points to.
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    // The C locale belongs to the whole process, so leaving UTF-8 set would change how later tests
    // convert narrow text. This also runs after a skip in SetUp, when it sets the locale that was
    // already there.
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

// The whole text is converted before any of it is written: a refused string leaves the
// element as it was, and the archive goes on.
TEST_F(XmlOarchiveUtf8, InvalidMultibyteStringWritesNothing) {
    // Three of these have valid text ahead of the bad bytes. A writer that converted as it went
    // would leave some of it behind, for instance x&lt; from the third, and the comparison with
    // <s> would fail.
    const std::string cases[] = {
        "ab\xC3(cd",             // a lead byte followed by no continuation
        "\xFF",                  // never valid in UTF-8
        "x<\xE4\xB8",            // cut at the end of the text
        "\xC3\xA9\x80z",         // a stray continuation byte
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // Strings and C strings are separate overloads, so both are tried. No case holds a zero
        // byte, so c_str() passes the same text as the string does.
        for (const bool pointer : {false, true}) {
            std::wostringstream os;
            {
                xml_woarchive oa(os, no_header);
                oa.save_start("s");
                oa.end_preamble();
                expect_conversion_error([&] {
                    if (pointer) {
                        oa.save(text.c_str());
                    } else {
                        oa.save(text);
                    }
                });
                EXPECT_EQ(os.str(), L"<s>");
                // Saving into the same element shows that the refusal left it open and usable, and
                // that no part of the refused text was kept back to come out later.
                oa.save(std::string("ok"));
                oa.save_end("s");
            }
            EXPECT_EQ(os.str(), L"<s>ok</s>\n");
        }
    }
}

// A name or class name that is no text is refused before its tag or attribute begins, so the
// document stays well-formed.
TEST_F(XmlOarchiveUtf8, InvalidMultibyteNameOrClassNameWritesNothing) {
    {
        std::wostringstream os;
        {
            xml_woarchive oa(os, no_header);
            expect_conversion_error([&] { oa.save_start("n\xFF"); });
            // This name starts with a complete letter and ends in a lead byte with nothing after
            // it, so the error appears only once the whole name has been converted.
            expect_conversion_error([&] { oa.save_start("\xC3\xA9\xC3"); });
            EXPECT_EQ(os.str(), L"");
            oa.save_start("n");
            oa.save_end("n");
        }
        EXPECT_EQ(os.str(), L"<n></n>\n");
    }
    {
        std::wostringstream os;
        {
            xml_woarchive oa(os, no_header);
            oa.save_start("c");
            // The valid "ok" comes before the bad byte, so the conversion has to finish before
            // even the attribute's name goes out. Otherwise class_id below would land inside an
            // unfinished attribute.
            expect_conversion_error([&] { oa.vsave(class_name_type("ok\xC3")); });
            EXPECT_EQ(os.str(), L"<c");
            oa.vsave(class_id_type(2));
            oa.save_end("c");
        }
        EXPECT_EQ(os.str(), L"<c class_id=\"2\"></c>\n");
    }
}

TEST(XmlOarchiveStream, ConstructionOnAFailedStreamThrowsAndRestoresTheLocale) {
    std::wostringstream os;
    // A constructor that throws gets no destructor call, so any locale it set on the stream has to
    // be put back before the exception leaves it. This copy is what the stream's locale is
    // compared with afterwards.
    const std::locale before = os.getloc();
    os.setstate(std::ios_base::failbit);
    expect_code([&] { xml_woarchive oa(os); }, archive_exception::stream_error);
    EXPECT_TRUE(os.getloc() == before);
    EXPECT_EQ(os.str(), L"");
}

TEST(XmlOarchiveStream, FailedStreamThrowsStreamErrorAndTheDestructorStaysQuiet) {
    std::wostringstream os;
    // Held by pointer so that the destructor runs at a chosen moment, inside EXPECT_NO_THROW,
    // while the stream is still bad.
    auto oa = std::make_unique<xml_woarchive>(os);
    oa->save_start("a");
    const std::wstring before = os.str();
    os.setstate(std::ios_base::badbit);
    expect_code([&] { oa->end_preamble(); }, archive_exception::stream_error);
    expect_code([&] { oa->save_start("b"); }, archive_exception::stream_error);
    expect_code([&] { oa->save_end("a"); }, archive_exception::stream_error);
    expect_code([&] { oa->vsave(class_id_type(1)); }, archive_exception::stream_error);
    expect_code([&] { oa->save(3); }, archive_exception::stream_error);
    // An empty text has no characters to write, yet it must still report the failed stream, so the
    // check cannot depend on a write being refused.
    expect_code([&] { oa->save(std::wstring()); }, archive_exception::stream_error);
    expect_code([&] { oa->save("x"); }, archive_exception::stream_error);
    expect_code([&] { oa->vsave(class_name_type("c")); }, archive_exception::stream_error);
    EXPECT_NO_THROW(oa.reset());
    EXPECT_EQ(os.str(), before);
    // The output ends inside the start tag: the destructor added neither a bracket nor the closing
    // root tag to the failed stream.
    EXPECT_EQ(before, header + L"<a");
}

TEST(XmlOarchiveStream, NoHeaderArchiveOnAFailedStreamFailsAtTheFirstWrite) {
    std::wostringstream os;
    os.setstate(std::ios_base::failbit);
    {
        // Without a header the constructor has nothing to write and does not report the failure,
        // unlike the constructor in the test with a header. The first save has to do it.
        xml_woarchive oa(os, no_header);
        expect_code([&] { oa.save_start("a"); }, archive_exception::stream_error);
    }
    EXPECT_EQ(os.str(), L"");
}

TEST(XmlOarchiveStream, StringSavesDropTheRestAndTheNextCheckReports) {
    // Six characters fit after the header: <s> takes three, and a&l the other three, which cuts
    // the reference &lt; in the middle.
    kelvo_test::limited_sink buffer(header.size() + 6);
    std::wostream os(&buffer);
    {
        xml_woarchive oa(os);
        oa.save_start("s");
        oa.end_preamble();
        // The stream has no exception mask here, so the save that meets the end of the room only
        // leaves the stream bad. The error comes out at save_end, which checks the stream before
        // writing.
        EXPECT_NO_THROW(oa.save(std::wstring(L"a<bcdef")));
        EXPECT_TRUE(os.bad());
        expect_code([&] { oa.save_end("s"); }, archive_exception::stream_error);
    }
    EXPECT_EQ(buffer.accepted(), header + L"<s>a&l");
}

// The tag punctuation goes straight to the buffer, with the state single puts leave: badbit at
// the refused character, and failbit too once a further character meets the failed stream.
TEST(XmlOarchiveStream, RefusedPunctuationSetsTheStateSinglePutsWould) {
    constexpr auto bad = std::ios_base::badbit;
    constexpr auto fail = std::ios_base::failbit;
    const struct {
        std::size_t room;
        const char* text;
        std::ios_base::iostate state;
        const wchar_t* written;
    } cases[] = {
        {3, "abc", std::ios_base::goodbit, L"abc"},
        {2, "abc", bad, L"ab"},
        {1, "abc", bad | fail, L"a"},
        {0, "ab", bad | fail, L""},
        {0, "a", bad, L""},
    };
    // With room for one character of "abc", a is taken, b is refused and sets badbit, and c finds
    // the stream already failed, which adds failbit. With room for two, c itself is the refused
    // one and nothing follows it, so badbit stands alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.room);
        kelvo_test::limited_sink buffer(c.room);
        std::wostream os(&buffer);
        xml_woarchive oa(os, no_header);
        oa.put(c.text);
        EXPECT_EQ(os.rdstate(), c.state);
        EXPECT_EQ(buffer.accepted(), c.written);
    }
    kelvo_test::limited_sink buffer(0);
    std::wostream os(&buffer);
    xml_woarchive oa(os, no_header);
    // The overload for a single character must leave the same state as the one-character string in
    // the last case above.
    oa.put('<');
    EXPECT_EQ(os.rdstate(), bad);
}

TEST(XmlOarchiveStream, TrailerThatDoesNotFitIsDroppedQuietly) {
    kelvo_test::limited_sink buffer(header.size() + 3);
    std::wostream os(&buffer);
    // The closing root tag is written by the destructor. With badbit in the mask the stream itself
    // would throw there, and an exception leaving a destructor normally ends the program, so it
    // has to be held back inside.
    os.exceptions(std::ios_base::badbit);
    { xml_woarchive oa(os); }
    EXPECT_EQ(buffer.accepted(), header + L"</k");
}

// Wherever the stream stops taking characters, what reached it is exactly the start of the
// document, as if every character had been put one at a time.
TEST(XmlOarchiveStream, AStreamFailingAnywhereKeepsAnExactPrefix) {
    // The archive lives inside the lambda, so the closing root tag is written before it returns
    // and counts as part of the document in every run.
    const auto write = [](std::wostream& os) {
        xml_woarchive oa(os);
        oa.save_start("outer");
        oa.vsave(class_id_type(7));
        oa.save_start("w");
        oa.end_preamble();
        oa.save(std::wstring(L"one<two>&three\"'four"));
        oa.save_end("w");
        oa.save_start("n");
        oa.end_preamble();
        oa.save(std::string("x&y<z"));
        oa.save_end("n");
        oa.save_end("outer");
    };
    std::wostringstream whole;
    write(whole);
    const std::wstring full = whole.str();
    // Every length from nothing to the whole document is tried, so the cut also falls inside the
    // header, attributes, references and the closing tag.
    for (std::size_t capacity = 0; capacity <= full.size(); ++capacity) {
        SCOPED_TRACE(capacity);
        kelvo_test::limited_sink buffer(capacity);
        std::wostream os(&buffer);
        // No exception is demanded here: when only the closing root tag is cut, the destructor
        // drops the rest quietly. If one does come, it must be stream_error.
        try {
            write(os);
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, archive_exception::stream_error);
        }
        EXPECT_EQ(buffer.accepted(), full.substr(0, capacity));
    }
}

// With every bit of the exception mask set, a stream that stays good is written as without.
TEST(XmlOarchiveStreamMask, AValidArchiveIsWrittenWhateverTheMask) {
    const unsigned char blob[4] = {1, 2, 3, 4};
    // The lambda builds and destroys the archive, so EXPECT_NO_THROW below covers the constructor
    // and destructor as well as one save of each kind of value.
    const auto write = [&](std::wostream& os) {
        xml_woarchive oa(os);
        oa.save_start("o");
        oa.vsave(class_id_type(0));
        oa.vsave(class_name_type("ns::o"));
        oa.end_preamble();
        oa.save(-1);
        oa.save(0.5);
        oa.save(L'x');
        oa.save(std::wstring(L"w<"));
        oa.save(std::string("n&"));
        oa.save_binary(blob, sizeof blob);
        oa.save_end("o");
    };
    std::wostringstream plain;
    write(plain);
    for (const auto mask :
         {std::ios_base::eofbit, std::ios_base::failbit, std::ios_base::badbit,
          std::ios_base::failbit | std::ios_base::badbit | std::ios_base::eofbit}) {
        SCOPED_TRACE(mask);
        std::wostringstream os;
        os.exceptions(mask);
        EXPECT_NO_THROW(write(os));
        EXPECT_EQ(os.str(), plain.str());
        EXPECT_TRUE(os.good());
    }
}

// With the mask set, the save during which the stream fails throws
// archive_exception(stream_error), never the stream's own std::ios_base::failure, and the
// caller's mask is back afterwards; a later save meets the failed stream and throws
// stream_error too. What reached the buffer is an exact prefix, and the destructor throws
// nothing.
TEST(XmlOarchiveStreamMask, AFailingStreamEndsInStreamErrorAtTheFailingCall) {
    const unsigned char blob[5] = {1, 2, 3, 4, 5};
    // Takes a finished archive, so that a header that does not fit can be told apart from a
    // failure in one of these saves.
    const auto body = [&](xml_woarchive& oa) {
        oa.save_start("outer");
        oa.vsave(class_id_type(7));
        oa.vsave(class_name_type("ns::outer<&>"));
        oa.vsave(object_id_type(3));
        oa.save_start("w");
        oa.end_preamble();
        oa.save(std::wstring(L"one<two>&three"));
        // This text is already wide and so is not converted through the C locale, which lets the
        // test run without setting UTF-8.
        oa.save(L"\u00e9t\u00e9");
        oa.save_end("w");
        oa.save_start("n");
        oa.end_preamble();
        oa.save(std::string("x&y<z"));
        oa.save("plain");
        oa.save(12345);
        oa.save(2.5);
        oa.save_end("n");
        oa.save_start("b");
        oa.save_binary(blob, sizeof blob);
        oa.save_end("b");
        oa.save_end("outer");
    };
    std::wostringstream whole;
    {
        xml_woarchive oa(whole);
        body(oa);
    }
    const std::wstring full = whole.str();
    // Up to this length some save, or the constructor, has to fail. From here on only the
    // destructor's closing tag, 23 characters with its line feed, can be cut, and that raises
    // nothing.
    const std::size_t trailer_start =
        full.size() - std::wstring(L"</kelvo_serialization>\n").size();
    const auto mask = std::ios_base::failbit | std::ios_base::badbit | std::ios_base::eofbit;
    for (std::size_t capacity = 0; capacity <= full.size(); ++capacity) {
        SCOPED_TRACE(capacity);
        kelvo_test::limited_sink buffer(capacity);
        std::wostream os(&buffer);
        os.exceptions(mask);
        bool stream_error = false;
        try {
            // Declared outside the inner try so that the archive outlives the exception. The
            // handler can then save again, and the destructor is run separately.
            std::unique_ptr<xml_woarchive> oa;
            try {
                oa = std::make_unique<xml_woarchive>(os);
            } catch (const archive_exception& e) {
                stream_error = true;  // the header did not fit
                EXPECT_EQ(e.code, archive_exception::stream_error);
            }
            if (oa != nullptr) {
                try {
                    body(*oa);
                } catch (const archive_exception& e) {
                    stream_error = true;
                    EXPECT_EQ(e.code, archive_exception::stream_error);
                    // Checked while the archive still exists, so it is the failing save that must
                    // have put the mask back, not the destructor.
                    EXPECT_EQ(os.exceptions(), mask);
                    // The archive is only fit to be destroyed; a further save says so.
                    expect_code([&] { oa->save_end("outer"); }, archive_exception::stream_error);
                    expect_code([&] { oa->save(std::string("more")); },
                                archive_exception::stream_error);
                }
                // Reached both after a failed save and after a complete body. In the second case
                // the closing tag may still meet the end of the room, with every bit of the mask
                // set.
                EXPECT_NO_THROW(oa.reset());
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception: " << e.what();
        }
        // One character less than trailer_start loses the last line feed of the body, so
        // save_end("outer") must throw. At exactly trailer_start the body fits and no save may
        // throw.
        EXPECT_EQ(stream_error, capacity < trailer_start);
        EXPECT_EQ(os.exceptions(), mask);
        EXPECT_EQ(buffer.accepted(), full.substr(0, capacity));
    }
}

// A buffer that throws ends the same way: the save throws stream_error, not the buffer's
// exception, whatever the mask.
class throwing_buffer : public std::wstreambuf {
protected:
    // This buffer has no put area, so the first character written already arrives here and throws.
    int_type overflow(int_type) override { throw std::runtime_error("device gone"); }
};

TEST(XmlOarchiveStreamMask, AThrowingBufferEndsInStreamError) {
    for (const auto mask : {std::ios_base::goodbit, std::ios_base::badbit,
                            std::ios_base::failbit | std::ios_base::badbit}) {
        SCOPED_TRACE(mask);
        for (const int which : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(which);
            throwing_buffer buffer;
            std::wostream os(&buffer);
            os.exceptions(mask);
            // Without a header, construction writes nothing, so the buffer first throws inside the
            // chosen save.
            xml_woarchive oa(os, no_header);
            const auto save = [&] {
                switch (which) {
                    case 0:
                        oa.save_start("a");
                        break;
                    case 1:
                        oa.save(std::wstring(L"text"));
                        break;
                    case 2:
                        oa.save(std::string("narrow"));
                        break;
                    case 3:
                        oa.save_binary("xyz", 3);
                        break;
                    default:
                        oa.save(42);
                }
            };
            // Without a mask the failure may also show only at the next check.
            bool thrown = false;
            try {
                save();
            } catch (const archive_exception& e) {
                thrown = true;
                EXPECT_EQ(e.code, archive_exception::stream_error);
            }
            // With badbit in the mask the very call that failed must throw. Without a mask that
            // call may return, but the stream must be bad either way.
            if (mask != std::ios_base::goodbit) {
                EXPECT_TRUE(thrown);
            }
            EXPECT_TRUE(os.bad());
            EXPECT_EQ(os.exceptions(), mask);
            // The same save is repeated on the stream that is now bad, and must report it whatever
            // the mask and whether or not the first call threw.
            expect_code(save, archive_exception::stream_error);
        }
    }
}

}  // namespace
