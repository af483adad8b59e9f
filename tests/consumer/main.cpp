// Uses the installed library the way an application does: a class with a string and a vector,
// and a derived class saved through a base-class pointer (found again through the class
// registry), each saved to an XML archive and a binary archive and read back.
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The virtual destructor makes the type polymorphic, which the dynamic_cast in round_trip() needs,
// and lets a derived object be deleted through a note pointer.
struct note {
    virtual ~note() = default;
    std::wstring text;
    std::vector<int> marks;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // One function serves saving and loading, so the order of the items here is also the order
        // in the archive.
        ar& KELVO_NVP(text) & KELVO_NVP(marks);
    }
};

// Saved through a pointer to note, so the reader has to find this class by the key it is exported
// under below.
struct signed_note : note {
    std::wstring author;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(note) & KELVO_NVP(author);
    }
};
KELVO_CLASS_EXPORT(signed_note, "signed_note")

namespace {

// Holds one note by value and one through a base-class pointer, so a single save covers both ways
// of storing an object.
struct letter {
    note plain;
    std::shared_ptr<note> attached;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(plain) & KELVO_NVP(attached);
    }
};

// Compares the part that belongs to note; round_trip() compares the author of a signed_note
// separately.
bool same(const note& a, const note& b) {
    return a.text == b.text && a.marks == b.marks;
}

template <class OArchive, class IArchive>
bool round_trip(const letter& in) {
    std::wstringstream stream;
    {
        // The inner scope destroys the output archive before reading starts, so anything its
        // destructor writes is already in the stream.
        OArchive oa(stream, kelvo::archive::no_codecvt);
        oa << kelvo::serialization::make_nvp("letter", in);
    }
    letter out;
    IArchive ia(stream, kelvo::archive::no_codecvt);
    ia >> kelvo::serialization::make_nvp("letter", out);
    // The letter passed in must hold a signed_note, since `in_signed` is used without a test.
    // `out_signed` is null if the object came back as another class or not at all, and && then
    // stops before it is used.
    const auto* in_signed = dynamic_cast<const signed_note*>(in.attached.get());
    const auto* out_signed = dynamic_cast<const signed_note*>(out.attached.get());
    return same(out.plain, in.plain) && out_signed != nullptr && same(*out_signed, *in_signed) &&
           out_signed->author == in_signed->author;
}

}  // namespace

int main() {
    namespace ka = kelvo::archive;
    letter l;
    l.plain.text = L"caf\u00e9";
    l.plain.marks = {1, 2, 3};
    // Kept as a pointer to the derived class until `author` is set, then stored as a pointer to
    // note.
    auto attached = std::make_shared<signed_note>();
    attached->text = L"\u20ac 5";
    attached->marks = {-7};
    attached->author = L"Zo\u00eb";
    l.attached = attached;
    if (!round_trip<ka::xml_woarchive, ka::xml_wiarchive>(l)) {
        std::cerr << "consumer: XML round trip differs\n";
        return 1;
    }
    if (!round_trip<ka::binary_woarchive, ka::binary_wiarchive>(l)) {
        std::cerr << "consumer: binary round trip differs\n";
        return 1;
    }
    std::cout << "consumer: XML and binary round trips through the installed package\n";
    return 0;
}
