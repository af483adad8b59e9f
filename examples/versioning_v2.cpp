// The next release of the address book program: a contact now has several phone numbers and
// an e-mail address, and the class is at version 2. It reads the files the first release
// (versioning_v1) wrote into the directory given as its argument, migrating each contact as it
// loads, then writes contacts2.{bin,txt,xml} at version 2 and reads them back.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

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
    std::vector<std::wstring> phones;  // version 1 had a single `phone`
    std::wstring email;                // new in version 2

    // Saving always writes the current version.
    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const {
        ar << KELVO_NVP(name) << KELVO_NVP(phones) << KELVO_NVP(email);
    }
    // Loading receives the version the file holds and reads what that version wrote.
    template <class Archive>
    void load(Archive& ar, const unsigned int version) {
        ar >> KELVO_NVP(name);
        if (version < 2) {
            std::wstring phone;
            ar >> KELVO_NVP(phone);
            phones = {phone};
            email.clear();
        } else {
            ar >> KELVO_NVP(phones) >> KELVO_NVP(email);
        }
    }

    bool operator==(const contact& o) const {
        return name == o.name && phones == o.phones && email == o.email;
    }
};
KELVO_CLASS_VERSION(contact, 2);

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;
using book = std::vector<contact>;

template <class IArchive>
book read(const std::filesystem::path& file) {
    std::wifstream is(file, std::ios::binary);
    IArchive ia(is);
    book contacts;
    ia >> make_nvp("contacts", contacts);
    return contacts;
}

template <class OArchive>
void write(const std::filesystem::path& file, const book& contacts) {
    std::wofstream os(file, std::ios::binary);
    OArchive oa(os);
    oa << make_nvp("contacts", contacts);
}

bool check(const char* what, const book& got, const book& expected) {
    const bool same = got == expected;
    std::cout << what << ": " << (same ? "as expected" : "DIFFERENT") << '\n';
    return same;
}

template <class OArchive, class IArchive>
bool migrate(const std::filesystem::path& dir, const char* extension) {
    const book migrated = {{L"Ada", {L"+44 20 7946 0018"}, L""},
                           {L"Grace", {L"+1 202 555 0143"}, L""}};
    const book v1 = read<IArchive>(dir / (std::string("contacts.") + extension));
    bool ok = check(extension, v1, migrated);

    book v2 = v1;
    v2[0].phones.push_back(L"+44 20 7946 0999");
    v2[1].email = L"grace@example.org";
    const auto file = dir / (std::string("contacts2.") + extension);
    write<OArchive>(file, v2);
    ok = check(file.filename().string().c_str(), read<IArchive>(file), v2) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DIRECTORY (where versioning_v1 wrote)\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    bool ok = migrate<ka::binary_woarchive, ka::binary_wiarchive>(dir, "bin");
    ok = migrate<ka::text_woarchive, ka::text_wiarchive>(dir, "txt") && ok;
    ok = migrate<ka::xml_woarchive, ka::xml_wiarchive>(dir, "xml") && ok;
    return ok ? 0 : 1;
}
