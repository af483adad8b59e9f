// Uses the installed library the way an application does: a class saved to an XML archive and
// a binary archive, and read back.
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

struct note {
    std::wstring text;
    std::vector<int> marks;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(text) & KELVO_NVP(marks);
    }
};

template <class OArchive, class IArchive>
bool round_trip(const note& in) {
    std::wstringstream stream;
    {
        OArchive oa(stream, kelvo::archive::no_codecvt);
        oa << kelvo::serialization::make_nvp("note", in);
    }
    note out;
    IArchive ia(stream, kelvo::archive::no_codecvt);
    ia >> kelvo::serialization::make_nvp("note", out);
    return out.text == in.text && out.marks == in.marks;
}

int main() {
    namespace ka = kelvo::archive;
    const note n{L"caf\u00e9", {1, 2, 3}};
    if (!round_trip<ka::xml_woarchive, ka::xml_wiarchive>(n)) return 1;
    if (!round_trip<ka::binary_woarchive, ka::binary_wiarchive>(n)) return 1;
    std::cout << "consumer: XML and binary round trips through the installed package\n";
    return 0;
}
