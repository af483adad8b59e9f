// One book to an XML file and back: the first example of docs/guide.md, whole.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

struct book {
    std::wstring title;
    int pages = 0;
    std::vector<std::wstring> authors;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & KELVO_NVP(title) & KELVO_NVP(pages) & KELVO_NVP(authors);
    }
};

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "book.xml";
    const book saved{L"Le Petit Prince", 96, {L"Antoine de Saint-Exup\u00e9ry"}};
    {
        std::wofstream os(path, std::ios::binary);
        kelvo::archive::xml_woarchive oa(os);
        oa << kelvo::serialization::make_nvp("book", saved);
        oa.close();  // ends the document and flushes; throws if anything was not written
    }

    book loaded;
    {
        std::wifstream is(path, std::ios::binary);
        kelvo::archive::xml_wiarchive ia(is);
        ia >> kelvo::serialization::make_nvp("book", loaded);
        ia.close();  // throws unless the document ends here, complete
    }

    const bool same = loaded.title == saved.title && loaded.pages == saved.pages &&
                      loaded.authors == saved.authors;
    std::cout << (same ? "loaded what was saved\n" : "loaded something else\n");
    return same ? 0 : 1;
}
