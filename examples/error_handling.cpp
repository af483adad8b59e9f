// What each of the library's exceptions means, shown by provoking it: every case below makes
// one save or load fail, and the program checks that it fails with the exception class and
// code the error table of the guide gives, and that where() tells where: the path of named
// items down to the failing one, the class involved and the position in the stream. Each
// failure is caught as the application would catch it: by the exception class, branching on
// its public `code`.
#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

// Runs a table of archive operations that must fail and judges how each one does. Small helpers
// build archives in memory, damage them by text replacement and load them, while other entries use
// hand-written text. Each entry holds a closure and the failure expected of it; fails_as_expected
// runs the closure, compares the exception with the entry and prints one line. The exit status of
// main is 0 only if every entry matched.
struct animal {
    // Makes the hierarchy polymorphic, so the real class behind an animal pointer can be found at
    // run time and a unique_ptr to animal may delete a dog.
    virtual ~animal() = default;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
struct cat : animal {};  // not exported: cannot be saved through an animal pointer
struct dog : animal {};
// The key appears in quotes in the XML archives, and two cases below search for "dog" with its
// quotes to replace it, so a new key has to be changed there too.
KELVO_CLASS_EXPORT(dog, "dog")

struct plant {  // unrelated to animal
    virtual ~plant() = default;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

// The member order matters to the cases: the hand-written text archive lists x and then y, and the
// end tag case expects y on a fixed line. Adding or moving a member shifts these positions.
struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
};

struct book {
    std::wstring title;
    int year = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(title) & KELVO_NVP(year);
    }
};

struct library {
    std::vector<book> items;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(items);
    }
};

// The cases depend on this content: the count of 3, which one of them raises to 4, and Ulysses in
// last place, at index 2.
library three_books() {
    return library{{{L"Emma", 1815}, {L"Middlemarch", 1871}, {L"Ulysses", 1922}}};
}

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

// Which exception a failure ends in.
enum class family { archive, xml, dataflow };

struct failure_case {
    const char* what;
    // Does the whole failing operation and is expected to throw; returning normally counts as a
    // failed case.
    std::function<void()> run;
    family expected_family;
    // A plain int, since the codes come from three different exception classes. The number means
    // something only together with the family, so both are compared.
    int expected_code;
    // What where() begins with; empty for errors outside a save or load (a header).
    std::string expected_where = "";
};

// The header a text archive of this library begins with, as wide characters.
const std::wstring text_header = L"19 kelvo_serialization 1";

// Loads without a name, so where() has no item path and begins with the class or the offset.
template <class T>
void load_text(const std::wstring& archive, T& t) {
    std::wistringstream is(archive);
    ka::text_wiarchive ia(is);
    ia >> t;
}

// Unlike load_text, gives the top item the name "library", which becomes the first part of the
// path in where(), as in library.items[2].title.
template <class T>
void load_text_archive(const std::wstring& archive, T& t) {
    std::wistringstream is(archive);
    ka::text_wiarchive ia(is);
    ia >> make_nvp("library", t);
}

// The item name t must match the one xml_archive_of writes, and it starts the path in the expected
// where() texts, such as t.items[3]. The flags go to the archive's constructor.
template <class T>
void load_xml(const std::wstring& archive, T& t, unsigned int flags = 0) {
    std::wistringstream is(archive);
    ka::xml_wiarchive ia(is, flags);
    ia >> make_nvp("t", t);
}

// The inner block destroys the archive before the string is taken, so anything written at its end
// is included.
template <class T>
std::wstring xml_archive_of(const T& t) {
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os);
        oa << make_nvp("t", t);
    }
    return os.str();
}

// Changes the first match only, in a copy of the text. The searched text must occur: otherwise
// find gives npos and replace throws std::out_of_range, which fails_as_expected does not catch.
std::wstring replaced(std::wstring s, const std::wstring& from, const std::wstring& to) {
    return s.replace(s.find(from), from.size(), to);
}

std::wstring binary_archive_of(int value) {
    std::wostringstream os;
    {
        ka::binary_woarchive oa(os);
        oa << value;
    }
    return os.str();
}

std::vector<failure_case> failure_cases() {
    using A = ka::archive_exception;
    using X = ka::xml_archive_exception;
    using D = ka::iterators::dataflow_exception;
    // The closures capture nothing and build their own streams and objects, so the cases don't
    // depend on each other or on their order. Offsets count from the start of the stream, and the
    // header takes 24 characters: 2 for "19", a space, 19 for the name, a space and 1 for the
    // version. Entries without a fifth value expect an empty where().
    return {
        {"a text archive read as binary",
         [] {
             // A binary archive begins with its signature length as a raw size_t, not as the
             // digits "19", so the constructor already fails.
             std::wistringstream is(text_header);
             ka::binary_wiarchive ia(is);
         },
         family::archive, A::invalid_signature},
        {"an archive written by a newer library",
         [] {
             std::wistringstream is(L"19 kelvo_serialization 200");
             ka::text_wiarchive ia(is);
         },
         family::archive, A::unsupported_version},
        {"a class version newer than the program's",
         [] {
             point p;  // class id 0, tracking 0, version 7, then x and y
             // The header's 24 characters and the 6 of " 0 0 7" give the expected offset 30,
             // directly after the version; x and y are not reached.
             load_text(text_header + L" 0 0 7 1 2", p);
         },
         family::archive, A::unsupported_version,
         "class point; stored version 7, newest known 0; offset 30"},
        {"a binary archive from a platform with another int size",
         [] {
             // The units before it add up to 2 + 5 + 1 = 8, so index 8 is where the size of int
             // begins.
             std::wstring archive = binary_archive_of(1);
             // Units: signature length (a 64-bit size_t: 2), signature (5), library version (1),
             // then sizeof(int).
             archive[8] = L'\x08';
             std::wistringstream is(archive);
             ka::binary_wiarchive ia(is);
         },
         family::archive, A::incompatible_native_format},
        {"an archive that ends too early",
         [] {
             std::wstring s;  // a string of 10 characters, of which 3 arrived
             // The offset is the end of the input: 24 for the header, 3 for " 10" and 4 for " abc"
             // make 31.
             load_text(text_header + L" 10 abc", s);
         },
         family::archive, A::stream_error, "offset 31"},
        {"a class saved through a base pointer but never exported",
         [] {
             // cat inherits serialize from animal, so this compiles; the missing key shows only at
             // run time, with nothing but the 24 characters of the header written.
             std::unique_ptr<animal> a = std::make_unique<cat>();
             std::wostringstream os;
             ka::text_woarchive oa(os);
             oa << a;
         },
         family::archive, A::unregistered_class,
         "class cat; not exported (KELVO_CLASS_EXPORT); offset 24"},
        {"a stored class name no loaded module exports",
         [] {
             const std::unique_ptr<animal> saved = std::make_unique<dog>();
             std::unique_ptr<animal> a;
             load_xml(replaced(xml_archive_of(saved), L"\"dog\"", L"\"wolf\""), a);
         },
         family::archive, A::unregistered_class,
         "t; class wolf; no loaded module exports this key; line 4"},
        {"a stored class that is not derived from the pointer's type",
         [] {
             const std::unique_ptr<animal> saved = std::make_unique<dog>();
             // dog is exported and its name is found, but no conversion leads from dog to plant.
             std::unique_ptr<plant> p;
             load_xml(xml_archive_of(saved), p);
         },
         family::archive, A::unregistered_void_cast, "t; class dog; line 4"},
        {"a stored class name longer than 127 characters",
         [] {
             const std::unique_ptr<animal> saved = std::make_unique<dog>();
             std::unique_ptr<animal> a;
             load_xml(replaced(xml_archive_of(saved), L"\"dog\"",
                               L"\"" + std::wstring(200, L'x') + L"\""),
                      a);
         },
         family::archive, A::class_name_too_long, "t; line 4"},
        {"a unique_ptr saved for an object a raw pointer of an earlier save stored",
         [] {
             const auto owner = std::make_unique<point>();
             // The raw pointers only observe; owner still deletes the point when the closure ends.
             const std::vector<point*> observers = {owner.get()};
             std::wstringstream stream;
             // Both saves must go through this one archive, because the conflict lies in the
             // second save meeting an object the first has already stored.
             ka::text_woarchive oa(stream);
             oa << observers;  // stores the object; the application would own it
             oa << owner;      // a second owner, which no loaded object can have
         },
         family::archive, A::pointer_conflict, "class point; offset 40"},
        {"a library cut short in the middle of a title",
         [] {
             std::wostringstream os;
             {
                 ka::text_woarchive oa(os);
                 const library lib = three_books();
                 oa << make_nvp("library", lib);
             }
             const std::wstring whole = os.str();
             library back;
             // find gives the position of the U, and adding 3 keeps "Uly", while the stored length
             // still promises seven characters. The first two books are complete, so the path
             // names index 2.
             load_text_archive(whole.substr(0, whole.find(L"Ulysses") + 3), back);
         },
         family::archive, A::stream_error, "library.items[2].title; class book; offset 76"},
        {"a stored count larger than the elements that follow",
         [] {
             library back;
             // The three stored books load as items 0 to 2, and the failure comes at index 3,
             // where the count promises a fourth.
             load_xml(replaced(xml_archive_of(three_books()), L"<count>3<", L"<count>4<"), back);
         },
         family::archive, A::stream_error, "t.items[3]; class library; line 19"},
        {"a fixed-size array that does not match the stored count",
         [] {
             std::array<int, 2> a{};
             // The count 3 is refused before an element is read: 24 for the header and 2 for " 3"
             // give offset 26.
             load_text(text_header + L" 3 1 2 3", a);
         },
         family::archive, A::array_size_too_short, "offset 26"},
        {"nesting deeper than the archive's depth limit",
         [] {
             // One element on each of three levels. With a limit of 2 the two outer vectors pass
             // and the innermost, [0][0], is one too deep.
             const std::vector<std::vector<std::vector<int>>> deep = {{{1}}};
             std::wostringstream os;
             ka::text_woarchive oa(os);
             oa.set_depth_limit(2);
             oa << deep;
         },
         family::archive, A::stream_error,
         "[0][0]; nesting deeper than the depth limit; offset 28"},
        {"an element name that is not an XML name",
         [] {
             std::wostringstream os;
             ka::xml_woarchive oa(os);
             const int value = 1;
             oa << make_nvp("two words", value);
         },
         family::xml, X::invalid_xml_tag_name, "two words; offset 154"},
        {"a document that is not XML",
         [] {
             std::wistringstream is(L"this is not XML");
             ka::xml_wiarchive ia(is);
         },
         family::xml, X::unrecognized_xml_syntax},
        {"an end tag other than the one expected (with tag_checking)",
         [] {
             point p;
             // Only the end tag is changed, so the value of y is intact and the mismatch shows
             // after it.
             load_xml(replaced(xml_archive_of(p), L"</y>", L"</z>"), p, ka::tag_checking);
         },
         family::archive, A::stream_error, "t.y; class point; line 6"},
        {"a raw block with a character outside base64",
         [] {
             // The asterisk is the character outside the alphabet. Three bytes take four base64
             // characters, so reading them reaches it.
             std::wistringstream is(text_header + L"\n\nQU*D=\n");
             ka::text_wiarchive ia(is);
             unsigned char bytes[3];
             ia.load_binary(bytes, sizeof bytes);
         },
         family::dataflow, D::not_base64_character},
        {"narrow text that is not valid in the C locale's encoding (XML)",
         [] {
             std::wostringstream os;
             ka::xml_woarchive oa(os);
             // In UTF-8 the byte 0xe9 would begin a sequence of three bytes, but here the string
             // ends after it.
             const std::string latin1 = "caf\xe9";  // not UTF-8, not ASCII
             oa << make_nvp("name", latin1);
         },
         family::dataflow, D::invalid_multibyte_conversion, "name; offset 160"},
    };
}

// Runs one case; tells whether it failed as expected.
bool fails_as_expected(const failure_case& c) {
    const char* got = "no exception";
    std::string where;
    bool ok = false;
    // Only the three exception classes of the table are caught; another type leaves this function
    // and ends the program.
    try {
        c.run();
    } catch (const ka::xml_archive_exception& e) {  // before archive_exception: it is one
        got = e.what();
        where = e.where();
        ok = c.expected_family == family::xml && e.code == c.expected_code;
    } catch (const ka::archive_exception& e) {
        got = e.what();
        where = e.where();
        ok = c.expected_family == family::archive && e.code == c.expected_code;
    } catch (const ka::iterators::dataflow_exception& e) {
        got = e.what();
        where = e.where();
        ok = c.expected_family == family::dataflow && e.code == c.expected_code;
    }
    // The expected text is compared as a prefix, so where() may go on after it. An empty prefix
    // would match everything, hence the second test: where() must be empty exactly when nothing is
    // expected.
    ok = ok && where.compare(0, c.expected_where.size(), c.expected_where) == 0 &&
         where.empty() == c.expected_where.empty();
    std::cout << (ok ? "ok   " : "FAIL ") << c.what << ": " << got;
    if (!where.empty()) std::cout << "\n       where: " << where;
    std::cout << '\n';
    return ok;
}

}  // namespace

int main() {
    bool all = true;
    // The call stands left of &&, so the remaining cases still run and print after one has failed.
    for (const auto& c : failure_cases())
        all = fails_as_expected(c) && all;
    return all ? 0 : 1;
}
