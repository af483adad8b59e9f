// Writes one small record in each of the three formats, record.bin, record.txt and
// record.xml, into the directory given as the first argument. read_formats.py then reads the
// three files with nothing but Python's standard library, following docs/formats.md, and
// xmllint checks the XML; together they show that the formats are what the document says.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

// The record read_formats.py expects, member for member.
struct record {
    int count = -42;
    double ratio = 0.1;
    std::wstring label = L"\u00e9t\u00e9 \u2603 <&>";
    std::string tag = "ab";
    std::vector<unsigned short> codes = {1, 2, 65535};
    bool flag = true;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(count) & KELVO_NVP(ratio) & KELVO_NVP(label) & KELVO_NVP(tag) &
            KELVO_NVP(codes) & KELVO_NVP(flag);
    }
};

namespace {

template <class OArchive>
void write(const std::filesystem::path& file) {
    const record r;
    std::wofstream os(file, std::ios::binary);
    OArchive oa(os);
    oa << kelvo::serialization::make_nvp("record", r);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    write<kelvo::archive::binary_woarchive>(dir / "record.bin");
    write<kelvo::archive::text_woarchive>(dir / "record.txt");
    write<kelvo::archive::xml_woarchive>(dir / "record.xml");
    std::cout << "wrote record.bin, record.txt and record.xml into " << dir << '\n';
    return 0;
}
