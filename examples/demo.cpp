// Saves a small document (wide text, shared authors, polymorphic items) in the binary, text
// and XML formats, prints the XML and the sizes, and loads each archive back.
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

using kelvo::serialization::make_nvp;

// Builds one document in memory and sends it through the same templated round trip for three pairs
// of archive classes. A single serialize per class names the members for both directions, and the
// exported keys let a block be stored and recreated through a pointer to its base. Each round trip
// writes a file, reads it into a fresh document and prints that one, so the output shows loaded
// data.
struct author {
    std::wstring name;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(name);
    }
};

// The blocks of a document; the archive stores which kind each one is.
struct block {
    virtual ~block() = default;
    virtual std::wstring show() const = 0;
    std::shared_ptr<author> by;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(by);
    }
};

struct paragraph : block {
    std::wstring text;
    std::wstring show() const override { return L"\u00b6 " + text + L" (" + by->name + L")"; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // The base part carries the author; without it a loaded paragraph would keep a null
        // pointer, which show dereferences.
        ar& KELVO_BASE_OBJECT_NVP(block) & KELVO_NVP(text);
    }
};

struct picture : block {
    std::string file;
    unsigned int width = 0, height = 0;
    std::wstring show() const override {
        return L"[picture " + std::to_wstring(width) + L"x" + std::to_wstring(height) + L"]";
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(block) & KELVO_NVP(file) & KELVO_NVP(width) & KELVO_NVP(height);
    }
};

struct document {
    std::wstring title;
    std::vector<std::shared_ptr<block>> items;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(title) & KELVO_NVP(items);
    }
};

// The items are held as pointers to block, so the archive needs a key to name the real class. The
// key is part of the stored data: an archive holding "paragraph" can't be loaded once the key here
// is changed.
KELVO_CLASS_EXPORT(paragraph, "paragraph")
KELVO_CLASS_EXPORT(picture, "picture")

document make_document() {
    auto ada = std::make_shared<author>(author{L"Ada Lovelace"});
    auto p1 = std::make_shared<paragraph>();
    p1->by = ada;
    p1->text = L"Notes on the \u2018Analytical Engine\u2019";
    auto pic = std::make_shared<picture>();
    pic->by = ada;
    pic->file = "engine.png";
    pic->width = 640;
    pic->height = 480;
    auto p2 = std::make_shared<paragraph>();
    p2->by = ada;
    p2->text = L"\u00c9l\u00e8ve, \u65e5\u672c, \u2603";
    return document{L"Sketch \u2014 \u00e0 la carte", {p1, pic, p2}};
}

void print(const document& d) {
    std::wcout << L"  " << d.title << L'\n';
    for (const auto& i : d.items)
        std::wcout << L"    " << i->show() << L'\n';
    // Compares the pointers, not the names, so two equal copies of the author would give "no". It
    // indexes items 0 and 2 and therefore needs at least three items.
    std::wcout << L"    (one author object shared by all items: "
               << (d.items[0]->by == d.items[2]->by ? L"yes" : L"no") << L")\n";
}

template <class OArchive, class IArchive>
void round_trip(const char* format, const std::string& path, const document& doc) {
    {
        // The block ends the archive first and the stream after it, so the file is flushed and
        // closed before it is read below.
        std::wofstream os(path, std::ios::binary);
        OArchive oa(os);
        oa << make_nvp("document", doc);
    }
    document back;
    {
        std::wifstream is(path, std::ios::binary);
        IArchive ia(is);
        ia >> make_nvp("document", back);
    }
    // Opening at the end makes tellg give the file size, or -1 if the file could not be opened.
    std::ifstream size_of(path, std::ios::binary | std::ios::ate);
    std::wcout << format << L": " << static_cast<long>(size_of.tellg()) << L" bytes in "
               << path.c_str() << L", loaded back:\n";
    print(back);
}

int main() {
    // Must come before the first wide output.
    std::setlocale(LC_ALL, "C.UTF-8");  // wide console output as UTF-8
    const document doc = make_document();

    namespace ka = kelvo::archive;
    const std::string dir = std::filesystem::temp_directory_path().string() + "/kelvo_demo.";
    round_trip<ka::binary_woarchive, ka::binary_wiarchive>("binary", dir + "bin", doc);
    round_trip<ka::text_woarchive, ka::text_wiarchive>("text", dir + "txt", doc);
    round_trip<ka::xml_woarchive, ka::xml_wiarchive>("XML", dir + "xml", doc);

    // The XML once more, into a wide string (no conversion facet) to show it here.
    std::wostringstream xml;
    {
        // Again a block of its own, so that the archive is finished before the string is taken.
        ka::xml_woarchive oa(xml, ka::no_codecvt);
        oa << make_nvp("document", doc);
    }
    std::wcout << L"\nThe XML archive:\n" << xml.str();
    return 0;
}
