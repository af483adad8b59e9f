// The binary output archive collects each top-level operation's units before the stream gets
// them: between operations the stream holds every unit written so far, a write that fails
// inside an operation is reported by that operation, and an exception leaving an operation
// still leaves what it wrote in the stream.

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include "limited_sink.hpp"

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

TEST(BinaryOutputOperations, BetweenOperationsTheStreamHoldsEveryUnit) {
    std::wostringstream os;
    ka::binary_woarchive oa(os, ka::no_header);
    oa << 7;
    EXPECT_EQ(os.str(), std::wstring({L'\x07'}));
    oa << std::string("abc");
    EXPECT_EQ(os.str(), std::wstring({L'\x07', L'\x03', L'\0', L'\x00636261'}));
    const int minus_one = -1;  // the unit whose value is the end-of-file mark
    oa << minus_one;
    EXPECT_EQ(os.str(), std::wstring({L'\x07', L'\x03', L'\0', L'\x00636261', wchar_t(-1)}));
}

TEST(BinaryOutputOperations, AWriteThatFailsInsideAnOperationIsReportedByIt) {
    kelvo_test::limited_sink buffer(10);
    std::wostream os(&buffer);
    ka::binary_woarchive oa(os, ka::no_header);
    std::vector<int> v(100, 5);  // the count (two units), then one block of 100 units
    try {
        oa << v;
        ADD_FAILURE() << "the failed write went unreported";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::stream_error);
    }
    std::wstring expected = {L'\x64', L'\0'};
    expected.append(8, L'\x05');
    EXPECT_EQ(buffer.accepted(), expected);
    EXPECT_TRUE(os.bad());
}

struct fails_after_one_member {
    int a = 0x12345678;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("a", a);
        throw std::runtime_error("stop");
    }
};

TEST(BinaryOutputOperations, AnExceptionLeavingAnOperationLeavesWhatItWroteInTheStream) {
    std::wostringstream os;
    ka::binary_woarchive oa(os, ka::no_header);
    oa << 1;
    fails_after_one_member f;
    EXPECT_THROW(oa << f, std::runtime_error);
    const std::wstring held = os.str();
    ASSERT_GE(held.size(), 2u);
    EXPECT_EQ(held.front(), L'\x01');
    EXPECT_EQ(held.back(), L'\x12345678');
    // The archive is done: a later save throws the same exception and writes nothing.
    EXPECT_THROW(oa << 2, std::runtime_error);
    EXPECT_EQ(os.str(), held);
}

}  // namespace
