// Documents that other tools make of ours load to the same values: xmllint's reformatting and
// canonical form, Python's ElementTree parse and write (empty-element tags, no document type
// declaration, a declaration in apostrophes), and a document a short Python program writes
// from the layout of docs/formats.md with comments, a processing instruction, a CDATA section,
// attributes in apostrophes and a byte order mark.
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/serialization.hpp>
#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/unique_ptr.hpp>
#include <kelvo/serialization/vector.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One serialize function serves saving and loading, so label and count keep the same order in
// both. The equality operator lets EXPECT_EQ compare leaves and vectors of them.
struct leaf {
    std::wstring label;
    int count = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(label) & KELVO_NVP(count);
    }
    bool operator==(const leaf& o) const { return label == o.label && count == o.count; }
};

// The virtual destructor makes the type polymorphic, so a pointer to shape keeps its real class
// and expect_same can use dynamic_cast.
struct shape {
    virtual ~shape() = default;
    std::wstring name;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(name);
    }
};

// The base part comes first, then the members of this class. Objects are held through pointers to
// shape, so loading depends on the export at the end.
struct tool_ring : shape {
    double radius = 0;
    std::vector<int> marks;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(radius) & KELVO_NVP(marks);
    }
};

// Nested classes, polymorphic pointers with a class name (one shared twice), a null pointer,
// strings with the characters XML escapes and white space at both ends, empty strings, a
// string of white space alone, an empty vector.
struct sample {
    leaf inner;
    std::wstring specials;
    std::wstring empty;
    std::wstring blank;
    std::string narrow;
    std::vector<std::wstring> words;
    std::vector<leaf> leaves;
    std::vector<int> none_yet;
    std::shared_ptr<shape> first;
    // Points to the same object as first, so loading must rebuild one shared ring and not two
    // equal ones.
    std::shared_ptr<shape> again;
    std::shared_ptr<shape> null;
    std::unique_ptr<leaf> owned;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // This order is the order of the elements in the document, and each element takes its
        // member's name, which the tests search for in the rewritten text.
        ar& KELVO_NVP(inner) & KELVO_NVP(specials) & KELVO_NVP(empty) & KELVO_NVP(blank);
        ar& KELVO_NVP(narrow) & KELVO_NVP(words) & KELVO_NVP(leaves) & KELVO_NVP(none_yet);
        ar& KELVO_NVP(first) & KELVO_NVP(again) & KELVO_NVP(null) & KELVO_NVP(owned);
    }
};

// Leaves empty, none_yet and null at their defaults. Each call builds equal contents, so a test
// can compare with a new sample instead of keeping the saved one.
sample rich_sample() {
    sample s;
    s.inner = {L"  inner label  ", -7};
    s.specials = L"  a <b> & \"c\" 'd' ]]> \t tab, \u00e9t\u00e9 \u2603 \U0001F600 end  ";
    s.blank = L"   ";
    s.narrow = "narrow text with  spaces";
    s.words = {L"one", L"", L" two ", L"<three/>"};
    s.leaves = {{L"", 0}, {L"x y", 2}};
    auto r = std::make_shared<tool_ring>();
    r->name = L"ring & co";
    r->radius = 0.1;
    r->marks = {1, -2, 3};
    s.first = r;
    s.again = r;
    s.owned = std::make_unique<leaf>(leaf{L"owned", 9});
    return s;
}

// Takes the expected sample first and the loaded one second. The ring is checked against literals,
// so a change to it in rich_sample must be repeated here. The ASSERT lines return before a null
// pointer is followed.
void expect_same(const sample& a, const sample& b) {
    EXPECT_EQ(a.inner, b.inner);
    EXPECT_EQ(a.specials, b.specials);
    EXPECT_EQ(a.empty, b.empty);
    EXPECT_EQ(a.blank, b.blank);
    EXPECT_EQ(a.narrow, b.narrow);
    EXPECT_EQ(a.words, b.words);
    EXPECT_EQ(a.leaves, b.leaves);
    EXPECT_EQ(a.none_yet, b.none_yet);
    ASSERT_NE(b.first, nullptr);
    // Compares addresses, not contents.
    EXPECT_EQ(b.first, b.again);
    EXPECT_EQ(b.null, nullptr);
    const auto* ring = dynamic_cast<const tool_ring*>(b.first.get());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->name, L"ring & co");
    EXPECT_EQ(ring->radius, 0.1);
    EXPECT_EQ(ring->marks, (std::vector<int>{1, -2, 3}));
    ASSERT_NE(b.owned, nullptr);
    EXPECT_EQ(*b.owned, *a.owned);
}

// The shell's command -v exits with 0 if it finds the tool; its output is discarded.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class XmlToolRewrites : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests that run at the same time from sharing files.
        base_ = ::testing::TempDir() + "xml_tools_" + info->name() + "_" +
                std::to_string(::getpid());
        original_ = base_ + ".xml";
        rewritten_ = base_ + ".out.xml";
        const sample s = rich_sample();
        // os is destroyed after oa, so the archive can still write its end tag. Both are gone when
        // SetUp returns, which completes the file before a tool reads it.
        std::wofstream os(original_);
        kelvo::archive::xml_woarchive oa(os);
        oa << kelvo::serialization::make_nvp("sample", s);
    }
    void TearDown() override {
        std::remove(original_.c_str());
        std::remove(rewritten_.c_str());
        std::remove((base_ + ".py").c_str());
    }

    // Runs `command`, which writes rewritten_, then loads rewritten_ and compares.
    void expect_loads_the_same(const std::string& command) {
        // A failing command ends this function only; the calling test goes on.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // With end-tag names checked too: an empty element ends under its own name.
        for (const unsigned int flags : {0u, unsigned{kelvo::archive::tag_checking}}) {
            // New for each pass, so values from the first can't hide a failed load in the second.
            sample back;
            {
                std::wifstream is(rewritten_);
                kelvo::archive::xml_wiarchive ia(is, flags);
                ia >> kelvo::serialization::make_nvp("sample", back);
            }
            expect_same(rich_sample(), back);
        }
    }

    std::string base_, original_, rewritten_;
};

TEST_F(XmlToolRewrites, XmllintFormat) {
    if (!have("xmllint")) GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    expect_loads_the_same("xmllint --format '" + original_ + "' > '" + rewritten_ + "'");
    // The reformatting does what this test is about: empty-element tags.
    const std::string text = slurp(rewritten_);
    EXPECT_NE(text.find("<empty/>"), std::string::npos);
    // A null pointer is stored as class id -1 without content, so its element can collapse to a
    // single tag.
    EXPECT_NE(text.find("<null class_id=\"-1\"/>"), std::string::npos);
}

TEST_F(XmlToolRewrites, XmllintCanonicalForm) {
    if (!have("xmllint")) GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    expect_loads_the_same("xmllint --c14n '" + original_ + "' > '" + rewritten_ + "'");
    const std::string text = slurp(rewritten_);
    // With position 0, rfind can match only at the very start, so nothing may stand before the
    // root element.
    EXPECT_EQ(text.rfind("<kelvo_serialization ", 0), 0u) << "no declarations left";
}

TEST_F(XmlToolRewrites, PythonElementTreeParseAndWrite) {
    if (!have("python3")) GTEST_SKIP() << "python3 not installed";
    expect_loads_the_same(
        "python3 -c \"import sys, xml.etree.ElementTree as ET; "
        "ET.parse(sys.argv[1]).write(sys.argv[2], encoding='utf-8', xml_declaration=True)\" '" +
        original_ + "' '" + rewritten_ + "'");
    const std::string text = slurp(rewritten_);
    EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='utf-8'?>\n<kelvo_serialization", 0), 0u);
    EXPECT_NE(text.find("<empty />"), std::string::npos);
}

// Python writes a record by hand, as docs/formats.md lays it out, with the freedoms XML gives
// a writer; the archive loads it.
struct by_hand {
    int count = 0;
    std::wstring label;
    // Starts with text so that the empty-element tag has to clear it.
    std::wstring empty = L"stale";
    std::vector<int> codes;
    leaf nested;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(count) & KELVO_NVP(label) & KELVO_NVP(empty) & KELVO_NVP(codes) &
            KELVO_NVP(nested);
    }
};

TEST_F(XmlToolRewrites, DocumentWrittenByAPythonProgram) {
    if (!have("python3")) GTEST_SKIP() << "python3 not installed";
    const std::string script = base_ + ".py";
    {
        std::ofstream py(script);
        // A doubled backslash in C++ reaches Python as one, so Python itself produces the byte
        // order mark, the é and the carriage return. Its adjacent literals join into one string.
        py << "import sys\n"
              "doc = ('\\ufeff<?xml version=\\'1.0\\' encoding=\\'utf-8\\'?>\\n'\n"
              "       '<!-- written by hand -->\\n'\n"
              "       \"<kelvo_serialization signature='kelvo_serialization' version='1'>\\n\"\n"
              "       \"  <record class_id='0' tracking_level='0' version='0'>\\n\"\n"
              "       '    <count>-42</count>\\n'\n"
              "       '    <label>caf\\u00e9 <![CDATA[<&>]]> &amp; <!-- skipped --> more'\n"
              "       '<?note kept out?></label>\\n'\n"
              "       '    <empty/>\\n'\n"
              "       '    <codes>\\r\\n\\t<count >3</count >\\n'\n"
              "       '      <item>1</item><item>2</item>\\n      <item>65535</item>\\n'\n"
              "       '    </codes>\\n'\n"
              "       \"    <nested class_id = '1' tracking_level = '0' version = '0' >\\n\"\n"
              "       '      <label> spaced </label>\\n      <count>5</count>\\n'\n"
              "       '    </nested>\\n'\n"
              "       '  </record>\\n'\n"
              "       '</kelvo_serialization>\\n'\n"
              "       '<!-- after the root -->\\n')\n"
              "open(sys.argv[1], 'w', encoding='utf-8').write(doc)\n";
    }
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + rewritten_ + "'").c_str()), 0);
    by_hand r;
    {
        std::wifstream is(rewritten_);
        kelvo::archive::xml_wiarchive ia(is);
        ia >> kelvo::serialization::make_nvp("record", r);
    }
    EXPECT_EQ(r.count, -42);
    // The CDATA text is taken literally, while the comment and the processing instruction vanish.
    // The spaces on both sides of the comment stay, hence two before the last word.
    EXPECT_EQ(r.label, L"caf\u00e9 <&> &  more");
    EXPECT_EQ(r.empty, L"");
    EXPECT_EQ(r.codes, (std::vector<int>{1, 2, 65535}));
    // White space inside a string element is kept; between elements it is skipped.
    EXPECT_EQ(r.nested, (leaf{L" spaced ", 5}));
}

}  // namespace

// Ties tool_ring to the name that stands for it in a document, so that loading a pointer to shape
// can create the right class. Documents saved under another name would no longer match.
KELVO_CLASS_EXPORT(tool_ring, "tools::ring")
