// The memory an XML load takes: at its peak, at most twice the largest value (in its wide
// form) plus what was loaded, and a small fixed allowance for the archive, its grammar and
// the stream buffers. Every allocation through the global operator new is counted.

#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "xml_wiarchive_support.hpp"

#include "counting_operator_new.hpp"

namespace {

using kelvo::archive::xml_wiarchive;
using kelvo::archive::xml_woarchive;

// The archive object, its grammar, a piece block and the file buffers.
constexpr std::size_t fixed_allowance = 1u << 20;

// A text of `n` characters with an entity now and then, so that the decoded text is built
// piece by piece.
std::wstring long_text(std::size_t n) {
    std::wstring text;
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        text.push_back(i % 997 == 0 ? L'&' : static_cast<wchar_t>(L'a' + i % 26));
    return text;
}

// Writes a document with the text as its one value.
void write_document(const std::string& path, const std::wstring& text) {
    std::wofstream os(path);
    xml_woarchive oa(os);
    oa.save_start("s");
    oa.end_preamble();
    oa.save(text);
    oa.save_end("s");
}

// The peak of live memory while `load` reads the value from the file, above what was live
// before, and what the loaded value holds afterwards.
template <class String>
std::size_t peak_of_load(const std::string& path, String& value) {
    const std::size_t base = live_bytes.load();
    peak_bytes.store(base);
    {
        std::wifstream is(path);
        xml_wiarchive ia(is);
        ia.load_start("s");
        ia.load(value);
        ia.load_end("s");
    }
    return peak_bytes.load() - base;
}

// Sizes around a doubling of a growing buffer, where a copy made by growth costs most.
const std::size_t lengths[] = {(std::size_t(3) << 20) + 4099, (std::size_t(4) << 20) + 4099};

TEST(XmlIarchiveMemory, AWideTextIsHeldAboutOnce) {
    for (const std::size_t n : lengths) {
        SCOPED_TRACE(n);
        xml_test::scratch_file file;
        const std::wstring text = long_text(n);
        write_document(file.path(), text);
        std::wstring value;
        const std::size_t peak = peak_of_load(file.path(), value);
        ASSERT_TRUE(value == text);
        const std::size_t value_bytes = n * sizeof(wchar_t);
        const std::size_t loaded_bytes = value.capacity() * sizeof(wchar_t);
        EXPECT_LE(peak, 2 * value_bytes + loaded_bytes + fixed_allowance);
    }
}

TEST(XmlIarchiveMemory, ANarrowTextIsNotCopiedOnItsWay) {
    xml_test::global_c_locale c_locale("C");
    for (const std::size_t n : lengths) {
        SCOPED_TRACE(n);
        xml_test::scratch_file file;
        const std::wstring text = long_text(n);
        write_document(file.path(), text);
        std::string value;
        const std::size_t peak = peak_of_load(file.path(), value);
        ASSERT_TRUE(value == std::string(text.begin(), text.end()));
        // The largest value is the wide text the archive decodes before narrowing it.
        const std::size_t value_bytes = n * sizeof(wchar_t);
        EXPECT_LE(peak, 2 * value_bytes + value.capacity() + fixed_allowance);
    }
}

}  // namespace
