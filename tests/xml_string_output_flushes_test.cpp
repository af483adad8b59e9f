#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <sstream>
#include <string>

#include "limited_sink.hpp"

namespace {

using kelvo::archive::no_header;
using kelvo::archive::xml_woarchive;

// A string buffer that counts how often it is asked to flush.
class counting_buffer : public std::wstringbuf {
public:
    int flushes = 0;

protected:
    int sync() override {
        ++flushes;
        return std::wstringbuf::sync();
    }
};

// A string saved outside any top-level operation, and what the stream receives for it.
struct string_case {
    const char* name;
    std::function<void(xml_woarchive&)> save;
    std::wstring written;
};

// Longer than any buffer of the archive, with entities spread through it.
std::wstring long_text() {
    std::wstring text;
    for (int i = 0; i != 400; ++i)
        text += L"ab<cd&ef";
    return text;
}

std::wstring long_text_escaped() {
    std::wstring text;
    for (int i = 0; i != 400; ++i)
        text += L"ab&lt;cd&amp;ef";
    return text;
}

const string_case string_cases[] = {
    {"empty wide", [](xml_woarchive& ar) { ar.save(std::wstring()); }, L""},
    {"plain wide", [](xml_woarchive& ar) { ar.save(std::wstring(L"plain")); }, L"plain"},
    {"wide with entities", [](xml_woarchive& ar) { ar.save(std::wstring(L"a<b&c>\"d")); },
     L"a&lt;b&amp;c&gt;&quot;d"},
    {"long wide", [](xml_woarchive& ar) { ar.save(long_text()); }, long_text_escaped()},
    {"narrow ASCII", [](xml_woarchive& ar) { ar.save(std::string("x<y")); }, L"x&lt;y"},
    {"attribute value", [](xml_woarchive& ar) { ar.save_attribute_value("v\"w"); },
     L"v&quot;w"},
};

// Each non-empty string is one formatted write: the tied stream is flushed once before it,
// and with unitbuf the stream once after it, however long the string and however many
// entities it holds.
TEST(XmlStringOutput, FlushesTheTiedStreamOncePerString) {
    for (const string_case& c : string_cases) {
        counting_buffer tied_buffer;
        std::wostream tied(&tied_buffer);
        std::wostringstream os;
        xml_woarchive ar(os, no_header);
        os.tie(&tied);
        c.save(ar);
        EXPECT_EQ(os.str(), c.written) << c.name;
        EXPECT_EQ(tied_buffer.flushes, c.written.empty() ? 0 : 1) << c.name;
        EXPECT_TRUE(os.good()) << c.name;
        os.tie(nullptr);
    }
}

TEST(XmlStringOutput, FlushesOnceAfterEachStringWithUnitbuf) {
    for (const string_case& c : string_cases) {
        counting_buffer buffer;
        std::wostream os(&buffer);
        xml_woarchive ar(os, no_header);
        os.setf(std::ios_base::unitbuf);
        const int before = buffer.flushes;
        c.save(ar);
        EXPECT_EQ(buffer.str(), c.written) << c.name;
        EXPECT_EQ(buffer.flushes - before, c.written.empty() ? 0 : 1) << c.name;
        EXPECT_TRUE(os.good()) << c.name;
    }
}

// A string longer than the archive's buffer that the stream refuses partway through its
// second buffer's worth: what was accepted is exactly the start of the escaped text, badbit
// is set, and nothing after the refusal reaches the buffer.
TEST(XmlStringOutput, KeepsExactlyTheAcceptedStartOfALongString) {
    kelvo_test::limited_sink sink(1500);
    std::wostream os(&sink);
    xml_woarchive ar(os, no_header);
    ar.save(long_text());
    EXPECT_EQ(sink.accepted(), long_text_escaped().substr(0, 1500));
    EXPECT_EQ(os.rdstate(), std::ios_base::badbit);
}

}  // namespace
