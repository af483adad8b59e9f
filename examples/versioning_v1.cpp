// The first release of an address book program: its contact class is at version 1, one phone
// number per contact. It writes contacts.{bin,txt,xml} into the directory given as its first
// argument, for versioning_v2 (the next release) to read. Given "read" and a directory, it
// tries to read the files the next release wrote, and shows how an old program refuses them.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>
#include <kelvo/serialization/version.hpp>

struct contact {
    std::wstring name;
    std::wstring phone;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(name) & KELVO_NVP(phone);
    }
};
KELVO_CLASS_VERSION(contact, 1);

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;
using book = std::vector<contact>;

template <class OArchive>
void write(const std::filesystem::path& file, const book& contacts) {
    std::wofstream os(file, std::ios::binary);
    OArchive oa(os);
    oa << make_nvp("contacts", contacts);
}

template <class IArchive>
bool refuses_newer(const std::filesystem::path& file) {
    std::wifstream is(file, std::ios::binary);
    try {
        IArchive ia(is);
        book contacts;
        ia >> make_nvp("contacts", contacts);
    } catch (const ka::archive_exception& e) {
        std::cout << file.filename().string() << ": " << e.what() << '\n';
        return e.code == ka::archive_exception::unsupported_version;
    }
    std::cout << file.filename().string() << ": read, but it holds a newer version\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "read") {
        const std::filesystem::path dir = argv[2];
        const bool refused = refuses_newer<ka::binary_wiarchive>(dir / "contacts2.bin") &&
                             refuses_newer<ka::text_wiarchive>(dir / "contacts2.txt") &&
                             refuses_newer<ka::xml_wiarchive>(dir / "contacts2.xml");
        return refused ? 0 : 1;
    }
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DIRECTORY | read DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const book contacts = {{L"Ada", L"+44 20 7946 0018"}, {L"Grace", L"+1 202 555 0143"}};
    write<ka::binary_woarchive>(dir / "contacts.bin", contacts);
    write<ka::text_woarchive>(dir / "contacts.txt", contacts);
    write<ka::xml_woarchive>(dir / "contacts.xml", contacts);
    std::cout << "wrote " << contacts.size() << " contacts at version 1 into " << dir << '\n';
    return 0;
}
