// close() on every archive: an output archive reports a write that failed, the stream is left
// usable after any failure (its close(), destruction and a new imbue do not throw), an input
// archive refuses an input that does not end as its format requires, and a closed archive
// refuses further use.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/string.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ios>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

#include "limited_sink.hpp"

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

// Pairs the two archives of one format, so that a typed test or helper takes a single template
// parameter.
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
class ArchiveClose : public ::testing::Test {};
using formats = ::testing::Types<binary_format, text_format, xml_format>;
// The empty third argument keeps GoogleTest's default numbering of the types.
TYPED_TEST_SUITE(ArchiveClose, formats, );

struct record {
    int number = 0;
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        ar& make_nvp("number", number) & make_nvp("label", label);
    }
};

// Fails with an exception of the application, not of the library, so a test can see that close()
// passes on the original one.
struct refuses_to_save {
    template <class Archive>
    void serialize(Archive&, unsigned int) {
        throw std::runtime_error("save failure");
    }
};

// Calls close() itself, so a failed write leaves this function as an exception instead of being
// lost in the archive's destructor.
template <class Format>
void save_record(std::wostream& os, unsigned int flags = 0) {
    typename Format::oarchive oa(os, flags);
    const record r{42, L"forty-two"};
    oa << make_nvp("r", r);
    oa.close();
}

// Returns the finished archive, closing included. check_every_cut takes its cut points from the
// length of this text, so the output for the same flags must have the same length each time.
template <class Format>
std::wstring saved_record(unsigned int flags = 0) {
    std::wostringstream os;
    save_record<Format>(os, flags);
    return os.str();
}

// A stream buffer with a small put area that takes `limit` characters in all and then
// refuses every write, its flush included: it still holds output after a failure, as a file
// buffer on a full disk does.
class buffered_limited_sink : public std::wstreambuf {
public:
    // Only 8 characters fit in the put area. Those writes succeed without a virtual call, so a
    // refusal shows up later than the character that caused it.
    explicit buffered_limited_sink(std::size_t limit) : limit_(limit) { setp(area_, area_ + 8); }

protected:
    // Called when the put area is full. It empties the area first and then stores c as the first
    // new character; an eof argument only asks for the emptying and still has to return something
    // other than eof, which would mean failure.
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    // Returning -1 makes the stream's flush() set badbit, which is how a failure at the very end
    // becomes visible.
    int sync() override { return drain() ? 0 : -1; }

private:
    // Takes all held characters or none. With a limit of 10, the first 8 are accepted; a second
    // full area would make 16, so it is refused and accepted_ stays 8. The refused characters stay
    // in the area, hence each later attempt is refused too. A total equal to the limit passes.
    bool drain() {
        const auto held = static_cast<std::size_t>(pptr() - pbase());
        if (accepted_ + held > limit_) return false;
        accepted_ += held;
        setp(area_, area_ + 8);
        return true;
    }

    std::size_t limit_;
    std::size_t accepted_ = 0;
    wchar_t area_[8];
};

// What the caller does with a stream after an archive on it failed; none of it may throw.
void use_stream_after(std::wostream& os) {
    // Imbuing also reaches the stream's buffer, so this needs a valid buffer in place even after a
    // failure. The last call leaves the stream with the global locale.
    os.imbue(std::locale::classic());
    os.flush();
    os.imbue(std::locale());
}

bool is_code(const ka::archive_exception& e, ka::archive_exception::exception_code code) {
    return e.code == code;
}

TYPED_TEST(ArchiveClose, RoundTripEndsWithBothCloses) {
    std::wistringstream is(saved_record<TypeParam>());
    // Noted before the archive exists, since the archive may give the stream another locale while
    // it works.
    const std::locale before = is.getloc();
    typename TypeParam::iarchive ia(is);
    record r;
    ia >> make_nvp("r", r);
    ia.close();
    EXPECT_EQ(r.number, 42);
    EXPECT_EQ(r.label, L"forty-two");
    EXPECT_TRUE(is.getloc() == before) << "close() gives the stream its locale back";
}

TYPED_TEST(ArchiveClose, ClosedArchivesRefuseEveryFurtherCall) {
    std::wostringstream os;
    // Closed without saving an object, so the text is the smallest complete archive. The input
    // half below opens and closes it without reading anything.
    typename TypeParam::oarchive oa(os);
    oa.close();
    const std::wstring written = os.str();
    // Each lambda has a type of its own; wrapping them in std::function gives the list one element
    // type, so a save and a second close() go through the same checks.
    for (const auto& call : {std::function<void()>([&] {
                                 const int n = 1;
                                 oa << make_nvp("n", n);
                             }),
                             std::function<void()>([&] { oa.close(); })}) {
        try {
            call();
            ADD_FAILURE() << "a closed output archive took a call";
        } catch (const ka::archive_exception& e) {
            EXPECT_EQ(e.code, ka::archive_exception::archive_closed);
            EXPECT_STREQ(e.what(), "archive closed");
        }
    }
    // A refused call must throw before it writes, so the text is still the one close() left.
    EXPECT_EQ(os.str(), written);

    std::wistringstream is(written);
    typename TypeParam::iarchive ia(is);
    ia.close();
    int n = 0;
    // Refused although the input holds no such item anyway; the close() below checks the code that
    // tells a closed archive from a failed read.
    EXPECT_THROW(ia >> make_nvp("n", n), ka::archive_exception);
    try {
        ia.close();
        ADD_FAILURE() << "a closed input archive took a second close()";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::archive_closed);
    }
}

TYPED_TEST(ArchiveClose, DestructorAfterCloseDoesNothingMore) {
    std::wostringstream os;
    std::wstring closed;
    {
        typename TypeParam::oarchive oa(os);
        const int n = 7;
        oa << make_nvp("n", n);
        oa.close();
        // Taken between close() and the destructor, so anything the destructor adds would differ
        // from it.
        closed = os.str();
        os.flags(std::ios_base::hex);  // the caller's own settings after close() stay
        os.imbue(std::locale::classic());
    }
    EXPECT_EQ(os.str(), closed);
    EXPECT_EQ(os.flags(), std::ios_base::hex);
}

// A full disk: the whole archive fits in the file buffer, so only the flush fails.
TYPED_TEST(ArchiveClose, FullDiskIsReportedByClose) {
    for (const unsigned int flags : {0u, static_cast<unsigned int>(ka::integrity_check)}) {
        // On Linux this device opens normally and refuses every write with a full-disk error.
        // Where it does not exist, the assertion below ends the test.
        std::wofstream os("/dev/full");
        ASSERT_TRUE(os.is_open());
        {
            typename TypeParam::oarchive oa(os, flags);
            const record r{1, L"one"};
            // No expectation here: the characters only reach the file buffer, so the save succeeds
            // and the error waits for close().
            oa << make_nvp("r", r);
            try {
                oa.close();
                ADD_FAILURE() << "close() reported success on a full disk";
            } catch (const ka::archive_exception& e) {
                EXPECT_EQ(e.code, ka::archive_exception::stream_error);
            }
        }
        // Checked after the block, so the archive's destructor has run as well and must not have
        // cleared the error or thrown.
        EXPECT_TRUE(os.bad());
        EXPECT_NO_THROW(use_stream_after(os));
        EXPECT_NO_THROW(os.close());
    }
}

// Without close() the destructor cannot report the failure, but leaves the stream usable.
TYPED_TEST(ArchiveClose, FullDiskWithoutCloseLeavesTheStreamUsable) {
    // With the second mask the stream itself throws on a failed write. That happens inside the
    // archive's destructor, which must not let it out, or the program would terminate.
    for (const auto mask :
         {std::ios_base::goodbit, std::ios_base::badbit | std::ios_base::failbit}) {
        std::wofstream os("/dev/full");
        ASSERT_TRUE(os.is_open());
        os.exceptions(mask);
        {
            typename TypeParam::oarchive oa(os);
            const record r{1, L"one"};
            oa << make_nvp("r", r);
        }
        EXPECT_TRUE(os.bad());
        // The stream is already bad, so with the mask still set the next operation that fails
        // would throw. Clearing it first lets the checks below look at the archive's effect alone.
        os.exceptions(std::ios_base::goodbit);
        EXPECT_NO_THROW(use_stream_after(os));
        EXPECT_NO_THROW(os.close());
        EXPECT_NO_THROW(os.open("/dev/full"));
    }
}

TYPED_TEST(ArchiveClose, FullDiskWithExceptionMaskIsTheLibrarysException) {
    std::wofstream os("/dev/full");
    ASSERT_TRUE(os.is_open());
    os.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    {
        typename TypeParam::oarchive oa(os);
        const record r{1, L"one"};
        oa << make_nvp("r", r);
        // The stream would throw std::ios_base::failure under this mask; the caller has to receive
        // the library's type instead, so one handler serves with and without a mask.
        EXPECT_THROW(oa.close(), ka::archive_exception);
    }
    // The caller's mask must be back after close(), even though close() failed.
    EXPECT_EQ(os.exceptions(), std::ios_base::badbit | std::ios_base::failbit);
    EXPECT_NO_THROW(os.imbue(std::locale::classic()));
    // Output that was never written may make the file's close() fail and set failbit, which would
    // throw under the old mask.
    os.exceptions(std::ios_base::goodbit);
    EXPECT_NO_THROW(os.close());
}

// Every point at which a stream buffer can stop taking output, with and without a put area
// of its own and with and without the integrity check: the save or close() throws
// stream_error, never both succeed, and the stream is left usable.
template <class Format, class Sink>
void check_every_cut(unsigned int flags) {
    const std::size_t whole = saved_record<Format>(flags).size();
    // Each limit is at least one character short, so no run may succeed. Limit 0 refuses the first
    // character; whole - 1 lets everything but the last one through, which the buffered sink
    // notices only when it is flushed.
    for (std::size_t limit = 0; limit < whole; ++limit) {
        Sink sink(limit);
        std::wostream os(&sink);
        bool reported = false;
        try {
            save_record<Format>(os, flags);
        } catch (const ka::archive_exception& e) {
            // Stays false both when nothing was thrown and when the code is another one, so either
            // fails the expectation below.
            reported = is_code(e, ka::archive_exception::stream_error);
        }
        EXPECT_TRUE(reported) << "a save cut after " << limit << " of " << whole
                              << " characters reported success (flags " << flags << ")";
        // The sink is declared before the stream and outlives it; a buffer of the archive left in
        // place here would be used after its owner is gone.
        EXPECT_EQ(os.rdbuf(), &sink) << "the stream has its own buffer back";
        EXPECT_NO_THROW(use_stream_after(os)) << "cut after " << limit;
    }
    // The counterpart of the loop: a limit equal to the length must be enough, which shows that
    // the cuts and not the sink caused the failures above.
    Sink sink(whole);
    std::wostream os(&sink);
    EXPECT_NO_THROW(save_record<Format>(os, flags)) << "the whole archive fits";
}

TYPED_TEST(ArchiveClose, EveryCutOfTheOutputIsReported) {
    // The whole length is measured again for each flags value, because the integrity check can
    // change the output and with it the cut points.
    for (const unsigned int flags : {0u, static_cast<unsigned int>(ka::integrity_check)}) {
        check_every_cut<TypeParam, kelvo_test::limited_sink>(flags);
        check_every_cut<TypeParam, buffered_limited_sink>(flags);
    }
}

TYPED_TEST(ArchiveClose, CloseThrowsTheFailureThatEndedTheArchive) {
    std::wostringstream os;
    const std::locale before = os.getloc();
    typename TypeParam::oarchive oa(os);
    const refuses_to_save x;
    EXPECT_THROW(oa << make_nvp("x", x), std::runtime_error);
    // The first close() passes on the application's exception, so a caller who ignored the failed
    // save still learns of it.
    EXPECT_THROW(oa.close(), std::runtime_error);
    EXPECT_TRUE(os.getloc() == before) << "the stream is released all the same";
    try {
        // The earlier failure has been reported and the archive now counts as closed, so the code
        // is archive_closed and not the application's exception again.
        oa.close();
        ADD_FAILURE() << "a second close() succeeded";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::archive_closed);
    }
}

TYPED_TEST(ArchiveClose, InputThatDoesNotEndWithTheArchiveIsRefused) {
    const std::wstring whole = saved_record<TypeParam>();
    // Something that follows the archive, and an archive read only in part.
    for (const std::wstring& input : {whole + L"7", whole + std::wstring(1, wchar_t(-1))}) {
        std::wistringstream is(input);
        typename TypeParam::iarchive ia(is);
        record r;
        ia >> make_nvp("r", r);
        EXPECT_THROW(ia.close(), ka::archive_exception);
    }
    std::wistringstream is(whole);
    typename TypeParam::iarchive ia(is);
    // The opposite case: nothing is added, but the record is still unread, so the input does not
    // end where the archive stands.
    EXPECT_THROW(ia.close(), ka::archive_exception) << "the record was not read";
}

// ---- what each format lets follow its last item

TEST(ArchiveCloseText, WhiteSpaceMayFollowTheLastItem) {
    std::wistringstream is(saved_record<text_format>() + L" \n\t\r\n");
    ka::text_wiarchive ia(is);
    record r;
    ia >> make_nvp("r", r);
    EXPECT_NO_THROW(ia.close());
}

TEST(ArchiveCloseBinary, NothingMayFollowTheLastItem) {
    // The same space that the text format lets pass is refused here, since a binary archive has no
    // separators to skip.
    std::wistringstream is(saved_record<binary_format>() + L" ");
    ka::binary_wiarchive ia(is);
    record r;
    ia >> make_nvp("r", r);
    try {
        ia.close();
        ADD_FAILURE() << "a space after a binary archive was accepted";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::stream_error);
    }
}

TEST(ArchiveCloseXml, WritesTheRootEndTagOnce) {
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os);
        const int n = 5;
        oa << make_nvp("n", n);
        // Writes the end tag while the archive still exists; the destructor at the end of the
        // block must not write a second one.
        oa.close();
    }
    EXPECT_EQ(os.str(),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
              L"<!DOCTYPE kelvo_serialization>\n"
              L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n"
              L"<n>5</n>\n"
              L"</kelvo_serialization>\n");
}

TEST(ArchiveCloseXml, AnElementStillOpenIsRefused) {
    std::wostringstream os;
    ka::xml_woarchive oa(os);
    // Opened without a matching save_end, so the document cannot be completed. close() has to
    // notice this before it writes the root end tag, which the search at the end confirms.
    oa.save_start("open");
    try {
        oa.close();
        ADD_FAILURE() << "an unfinished document was closed";
    } catch (const ka::xml_archive_exception& e) {
        EXPECT_EQ(e.code, static_cast<int>(ka::xml_archive_exception::xml_tag_mismatch));
    }
    EXPECT_EQ(os.str().find(L"</kelvo_serialization>"), std::wstring::npos);
}

struct xml_ending {
    const wchar_t* name;
    const wchar_t* ending;  // what replaces the root end tag and everything after it
    int code;               // -1: accepted
};

// Held as int so that the table can mix these codes with -1, which stands for acceptance.
constexpr int unrecognized = ka::xml_archive_exception::unrecognized_xml_syntax;
constexpr int mismatch = ka::xml_archive_exception::xml_tag_mismatch;

// A complete end tag with another name gives the mismatch code; whatever cannot be read as an end
// tag, or as white space, comments and instructions after it, gives the syntax code. So the cut
// tag is a syntax error while </other> is a mismatch. The empty comment <!----> is well formed,
// and an instruction named xml is reserved for the declaration at the start of a document.
const xml_ending xml_endings[] = {
    {L"as written", L"</kelvo_serialization>\n", -1},
    {L"no line feed", L"</kelvo_serialization>", -1},
    {L"space in the tag", L"</kelvo_serialization  >", -1},
    {L"comments and instructions",
     L"</kelvo_serialization>\n<!-- saved - by a test -->\n<?app  x?y ?>\r\n\t<?a?><!---->", -1},
    {L"cut inside the tag", L"</kelvo_serializ", unrecognized},
    {L"no end tag", L"", unrecognized},
    {L"another end tag", L"</other>", mismatch},
    {L"garbage after", L"</kelvo_serialization>\ngarbage", unrecognized},
    {L"a second root", L"</kelvo_serialization><kelvo_serialization/>", unrecognized},
    {L"text after", L"</kelvo_serialization>x", unrecognized},
    {L"a double hyphen in a comment", L"</kelvo_serialization><!-- a -- b -->", unrecognized},
    {L"a comment left open", L"</kelvo_serialization><!-- a", unrecognized},
    {L"an instruction left open", L"</kelvo_serialization><?app x", unrecognized},
    {L"an xml declaration", L"</kelvo_serialization><?xml version=\"1.0\"?>", unrecognized},
    {L"an instruction without target", L"</kelvo_serialization><? x?>", unrecognized},
    {L"a character XML forbids", L"</kelvo_serialization><!-- \x01 -->", unrecognized},
    {L"a CDATA section", L"</kelvo_serialization><![CDATA[x]]>", unrecognized},
};

TEST(ArchiveCloseXml, OnlyMiscMayFollowTheRootEndTag) {
    std::wstring document = saved_record<xml_format>();
    // Removes the end tag together with the line feed behind it, so each row supplies the complete
    // ending.
    document.erase(document.rfind(L"</kelvo_serialization>"));
    for (const auto& c : xml_endings) {
        std::wistringstream is(document + c.ending);
        ka::xml_wiarchive ia(is);
        record r;
        ia >> make_nvp("r", r);
        // Checked before close(): the record must load whatever the ending, so only close() judges
        // what follows.
        EXPECT_EQ(r.number, 42) << c.name;
        try {
            ia.close();
            // Reached only if close() returned, which is right for rows with -1 alone. If it
            // throws on such a row, the comparison in the handler fails instead.
            EXPECT_EQ(c.code, -1) << c.name << ": accepted";
        } catch (const ka::xml_archive_exception& e) {
            EXPECT_EQ(e.code, c.code) << c.name;
        }
    }
}

TEST(ArchiveCloseXml, TheDestructorAloneAcceptsACutRootEndTag) {
    std::wstring document = saved_record<xml_format>();
    // The text ends with the root end tag and a line feed, so removing 5 characters leaves
    // </kelvo_serializat.
    document.erase(document.size() - 5);
    std::wistringstream is(document);
    record r;
    // The archive lives inside the checked block, so its destructor runs there too, without a
    // close() before it.
    EXPECT_NO_THROW({
        ka::xml_wiarchive ia(is);
        ia >> make_nvp("r", r);
    });
    EXPECT_EQ(r.label, L"forty-two");
}

TEST(ArchiveCloseXml, WithoutHeaderOnlyMiscMayFollow) {
    const std::wstring document = saved_record<xml_format>(ka::no_header);
    // Without a header no root element was opened. Its end tag is therefore refused, though the
    // same tag is required when there is a header.
    for (const auto& [input, accepted] : {std::pair<std::wstring, bool>{document, true},
                                          {document + L"<!-- c -->", true},
                                          {document + L"</kelvo_serialization>", false}}) {
        std::wistringstream is(input);
        ka::xml_wiarchive ia(is, ka::no_header);
        record r;
        ia >> make_nvp("r", r);
        if (accepted)
            EXPECT_NO_THROW(ia.close());
        else
            EXPECT_THROW(ia.close(), ka::xml_archive_exception);
    }
}

TEST(ArchiveCloseXml, RefusedOctetsAfterTheRootAreAConversionError) {
    // A real file is needed, because octets are converted to wide characters only in a file
    // stream; a wide string stream would hold characters already converted.
    const std::string path = ::testing::TempDir() + "archive_close_octets.xml";
    {
        std::wofstream os(path);
        save_record<xml_format>(os);
    }
    {
        // A narrow stream in binary mode appends the octets unchanged; a wide one would convert
        // them first.
        std::ofstream append(path, std::ios::app | std::ios::binary);
        // The octet C0 never occurs in valid UTF-8, so the pair cannot become a character, even
        // inside a comment that would otherwise be allowed here.
        append << "<!-- \xC0\xBC -->";
    }
    std::wifstream is(path);
    ka::xml_wiarchive ia(is);
    record r;
    ia >> make_nvp("r", r);
    // The record itself loaded, so the bad octets are met only while close() looks at the rest.
    // The conversion fails before there is a character to judge, hence this type and not an XML
    // syntax error.
    EXPECT_THROW(ia.close(), kelvo::archive::iterators::dataflow_exception);
    // EXPECT_THROW does not leave the test, so the file is removed after a failed expectation too.
    std::remove(path.c_str());
}

}  // namespace
