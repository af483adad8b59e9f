/*
 * Pins down which message an exception code gives and how the three exception classes relate.
 * Tables pass plain integers, some of them matching no known code, through one helper that builds
 * the exception and returns its text. The XML class reuses low numbers of its base for its own
 * errors, so a code has a clear meaning only together with the class that was thrown.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

using kelvo::archive::archive_exception;
using kelvo::archive::xml_archive_exception;
using kelvo::archive::iterators::dataflow_exception;

// The cast lets a table use numbers that have no enumerator. The text is copied into the returned
// string before the temporary exception is destroyed.
template <class E>
std::string message_of(int code) {
    return E(static_cast<typename E::exception_code>(code)).what();
}

struct message_case {
    int code;
    const char* message;
};

TEST(ArchiveException, MessageOfEveryCode) {
    // Code 11 and the numbers without a message of their own share one text, so "programming
    // error" alone does not tell them apart. Codes 12 to 15 have no row.
    const message_case cases[] = {
        {0, "uninitialized exception"},
        {1, "unknown derived exception"},
        {2, "unregistered class"},
        {3, "invalid signature"},
        {4, "unsupported version"},
        {5, "pointer conflict"},
        {6, "incompatible native format"},
        {7, "array size too short"},
        {8, "stream error"},
        {9, "class name too long"},
        {10, "unregistered void cast"},
        {11, "programming error"},
        {16, "integrity check failed"},
        {17, "archive closed"},
        {18, "no context"},
        {19, "context type mismatch"},
        {20, "programming error"},
        {-1, "programming error"},
        {1000, "programming error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of<archive_exception>(c.code), c.message) << "code " << c.code;
    }
}

TEST(XmlArchiveException, OwnCodesThenArchiveMessages) {
    // Codes 0 to 2 and 20 give XML texts; the other rows repeat what archive_exception gives for
    // the same number.
    const message_case cases[] = {
        {0, "unrecognized XML syntax"},
        {1, "XML start/end tag mismatch"},
        {2, "Invalid XML tag name"},
        {3, "invalid signature"},
        {4, "unsupported version"},
        {8, "stream error"},
        {10, "unregistered void cast"},
        {11, "programming error"},
        {20, "Invalid XML character"},
        {-1, "programming error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of<xml_archive_exception>(c.code), c.message) << "code " << c.code;
    }
}

TEST(DataflowException, MessageOfEveryCode) {
    const message_case cases[] = {
        {0, "attempt to encode a value > 6 bits"},
        {1, "attempt to decode a value not in base64 char set"},
        {2, "invalid xml escape_sequence"},
        {3, "cannot invoke iterator comparison now"},
        {4, "invalid multbyte/wide char conversion"},
        {5, "unknown exception code"},
        {-1, "unknown exception code"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of<dataflow_exception>(c.code), c.message) << "code " << c.code;
    }
}

TEST(XmlArchiveException, CaughtAsArchiveExceptionKeepsCodeAndMessage) {
    try {
        throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    } catch (const archive_exception& e) {
        // The handler sees the base type, yet what() still gives the XML text because the object
        // is caught by reference and not sliced. In archive_exception's own table the number 2
        // reads "unregistered class".
        EXPECT_EQ(static_cast<int>(e.code), 2);
        EXPECT_STREQ(e.what(), "Invalid XML tag name");
    }
    try {
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "unrecognized XML syntax");
    }
}

// The XML archive's own codes beyond the three shared with archive_exception's numbering take
// values archive_exception has no code for, so a handler of the base never misreads them.
TEST(XmlArchiveException, InvalidCharacterCodeIsNoArchiveExceptionCode) {
    EXPECT_EQ(static_cast<int>(xml_archive_exception::invalid_xml_character), 20);
    try {
        throw xml_archive_exception(xml_archive_exception::invalid_xml_character);
    } catch (const archive_exception& e) {
        // Had the numbering run on from 2, this code would be 3, the number that gives "invalid
        // signature".
        EXPECT_NE(e.code, archive_exception::invalid_signature);
        EXPECT_EQ(static_cast<int>(e.code), 20);
        EXPECT_STREQ(e.what(), "Invalid XML character");
        // A new archive_exception made from the code alone loses the XML text and falls back to
        // the general message.
        EXPECT_STREQ(archive_exception(e.code).what(), "programming error");
    }
}

// A broken condition here stops the build, not just the test. Construction that cannot throw
// matters because the exception is built while another error is being reported.
TEST(Exceptions, BasesAreAsDocumented) {
    static_assert(std::is_base_of_v<std::exception, archive_exception>);
    static_assert(std::is_base_of_v<archive_exception, xml_archive_exception>);
    static_assert(std::is_base_of_v<std::exception, dataflow_exception>);
    static_assert(
        std::is_nothrow_constructible_v<archive_exception, archive_exception::exception_code>);
    static_assert(noexcept(std::declval<const archive_exception&>().what()));
    static_assert(noexcept(std::declval<const dataflow_exception&>().what()));
    static_assert(sizeof(archive_exception::exception_code) == 4);
    static_assert(sizeof(dataflow_exception::exception_code) == 4);
    SUCCEED();
}

}  // namespace
