// What a program meets first when its input is not there: a file that did not open, an empty
// file, and one place to read the library's context from any exception.
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/detail/stream_at_start.hpp>
#include <kelvo/archive/exception_context.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

namespace ka = kelvo::archive;

// The default values stand for an archive that opened without throwing, so a test that expects a
// refusal fails on -1 and an empty text.
struct refusal {
    int code = -1;
    std::string where;
};

// The stream is handed over without checking that it opened, so a missing file reaches the
// archive's constructor as a stream with failbit set. The context is copied into a std::string
// because the exception is destroyed when the handler ends.
template <class IArchive>
refusal opening(const std::string& path) {
    std::wifstream is(path, std::ios::binary);
    try {
        IArchive ia(is);
    } catch (const ka::archive_exception& e) {
        return {static_cast<int>(e.code), ka::where_of(e)};
    }
    return {};
}

class ArchiveDoor : public ::testing::Test {
protected:
    // Only the name is made here, no file. Test name and process id keep tests running at the same
    // time off each other's files.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "archive_door_" + info->name() + "_" +
                std::to_string(::getpid());
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_F(ArchiveDoor, AFileThatDidNotOpenIsAFailedStreamBeforeAnyRead) {
    const std::string said = "the stream had failed before the archive read anything";
    for (const refusal& r : {opening<ka::binary_wiarchive>(path_),
                             opening<ka::text_wiarchive>(path_), opening<ka::xml_wiarchive>(path_)}) {
        EXPECT_EQ(r.code, ka::archive_exception::stream_error);
        EXPECT_EQ(r.where, said);
    }
}

TEST_F(ArchiveDoor, AnEmptyFileHasNoSignature) {
    // Opening for output creates the file and closing leaves it at zero bytes, so the input stream
    // opens well and the refusal comes from reading.
    std::ofstream(path_).close();
    EXPECT_EQ(opening<ka::binary_wiarchive>(path_).code, ka::archive_exception::invalid_signature);
    EXPECT_EQ(opening<ka::text_wiarchive>(path_).code, ka::archive_exception::invalid_signature);
    EXPECT_EQ(opening<ka::xml_wiarchive>(path_).code,
              static_cast<int>(ka::xml_archive_exception::unrecognized_xml_syntax));
}

TEST(WhereOf, GivesTheLibrarysContextOfAnyException) {
    // An exception without context gives an empty string, not null, so the result can be printed
    // unchecked.
    EXPECT_STREQ(ka::where_of(std::runtime_error("not ours")), "");
    EXPECT_STREQ(ka::where_of(ka::archive_exception(ka::archive_exception::stream_error)), "");
    try {
        ka::detail::fail_at_start(ka::archive_exception::stream_error, "at the door");
    } catch (const std::exception& e) {
        // The static type here is only std::exception, so where_of has to find the context from
        // the object's dynamic type.
        EXPECT_STREQ(ka::where_of(e), "at the door");
    }
}

}  // namespace
