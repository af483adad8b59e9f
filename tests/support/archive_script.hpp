#ifndef KELVO_FUZZ_ARCHIVE_SCRIPT_HPP
#define KELVO_FUZZ_ARCHIVE_SCRIPT_HPP

// A fixed sequence of archive items at the level of tokens, primitive values, strings and raw
// blocks, the same for every archive kind: make_corpus saves it to write the seeds, and the
// harnesses load it over and over until the input runs out. Element names matter only to the
// XML archives; the others ignore them.

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

#include <kelvo/archive/basic_archive.hpp>

#include "graph_compare.hpp"

namespace kelvo_fuzz {

namespace ka = kelvo::archive;

// The items of one round of the script, filled with the values a round saves.
struct script_values {
    ka::class_id_type class_id{0};
    ka::tracking_type tracking{false};
    ka::version_type version{0};
    ka::object_id_type object_id{0};
    char class_name[ka::class_name_type::buffer_size] = "";
    unsigned int count = 0;
    int delta = 0;
    long long big = 0;
    double ratio = 0;
    bool flag = false;
    char letter = 0;
    wchar_t wide = 0;
    std::string name;
    std::wstring title;
    char short_text[16] = "";
    wchar_t short_wide[16] = L"";
    unsigned char blob[11] = {};

    // The values round `r` saves.
    static script_values of_round(unsigned int r) {
        script_values v;
        v.class_id = ka::class_id_type(static_cast<std::int32_t>(r));
        v.tracking = ka::tracking_type(r % 2 == 1);
        v.version = ka::version_type(r + 1);
        v.object_id = ka::object_id_type(r);
        std::strcpy(v.class_name, r == 0 ? "shape" : "");
        v.count = r * 1000u + 7u;
        v.delta = -42 - static_cast<int>(r);
        v.big = -1234567890123LL;
        v.ratio = 0.1 * (r + 1);
        v.flag = r % 2 == 0;
        v.letter = 'q';
        v.wide = static_cast<wchar_t>(0xE9 + r);
        v.name = "a b\nc<&>\"";
        v.title = L"Gr\u00FC\u00DFe \u20AC \U0001F600";
        std::strcpy(v.short_text, "short");
        std::wcscpy(v.short_wide, L"wide");
        for (std::size_t i = 0; i < sizeof v.blob; ++i)
            v.blob[i] = static_cast<unsigned char>(i * 37 + r);
        return v;
    }
};

template <class OArchive, class T>
void save_item(OArchive& oa, const char* name, const T& t) {
    oa.save_start(name);
    oa.end_preamble();
    oa.save(t);
    oa.save_end(name);
}

template <class IArchive, class T>
void load_item(IArchive& ia, const char* name, T& t) {
    ia.load_start(name);
    ia.load(t);
    ia.load_end(name);
}

// Whether two rounds hold the same values.
inline bool same_round(const script_values& a, const script_values& b) {
    return a.class_id == b.class_id && a.tracking == b.tracking && a.version == b.version &&
           a.object_id == b.object_id && std::strcmp(a.class_name, b.class_name) == 0 &&
           a.count == b.count && a.delta == b.delta && a.big == b.big &&
           same_value(a.ratio, b.ratio) && a.flag == b.flag && a.letter == b.letter &&
           a.wide == b.wide && a.name == b.name && a.title == b.title &&
           std::strcmp(a.short_text, b.short_text) == 0 &&
           std::wcscmp(a.short_wide, b.short_wide) == 0 &&
           std::memcmp(a.blob, b.blob, sizeof a.blob) == 0;
}

// Saves one round as load_round with `named_class` loads it.
template <class OArchive>
void save_round(OArchive& oa, const script_values& v, bool named_class) {
    oa.save_start("object");
    oa.vsave(v.class_id);
    oa.vsave(v.tracking);
    oa.vsave(v.version);
    oa.vsave(v.object_id);
    if (named_class) oa.vsave(ka::class_name_type(v.class_name));
    oa.end_preamble();
    save_item(oa, "count", v.count);
    save_item(oa, "delta", v.delta);
    save_item(oa, "big", v.big);
    save_item(oa, "ratio", v.ratio);
    save_item(oa, "flag", v.flag);
    save_item(oa, "letter", v.letter);
    save_item(oa, "wide", v.wide);
    save_item(oa, "name", v.name);
    save_item(oa, "title", v.title);
    save_item(oa, "short", static_cast<const char*>(v.short_text));
    save_item(oa, "shortw", static_cast<const wchar_t*>(v.short_wide));
    oa.save_start("blob");
    oa.end_preamble();
    oa.save_binary(v.blob, sizeof v.blob);
    oa.save_end("blob");
    oa.save_end("object");
}

// Saves one round: an element carrying every input token, then one element per value; the
// class name where it has one.
template <class OArchive>
void save_round(OArchive& oa, const script_values& v) {
    save_round(oa, v, v.class_name[0] != '\0');
}

// Loads one round as save_round wrote it; `named_class` says whether the round carries a
// class name.
template <class IArchive>
void load_round(IArchive& ia, script_values& v, bool named_class) {
    ia.load_start("object");
    ia.vload(v.class_id);
    ia.vload(v.tracking);
    ia.vload(v.version);
    ia.vload(v.object_id);
    if (named_class) {
        ka::class_name_type name(v.class_name);
        ia.vload(name);
    }
    load_item(ia, "count", v.count);
    load_item(ia, "delta", v.delta);
    load_item(ia, "big", v.big);
    load_item(ia, "ratio", v.ratio);
    load_item(ia, "flag", v.flag);
    load_item(ia, "letter", v.letter);
    load_item(ia, "wide", v.wide);
    load_item(ia, "name", v.name);
    load_item(ia, "title", v.title);
    ia.load_start("short");
    ia.load(v.short_text, sizeof v.short_text);
    ia.load_end("short");
    ia.load_start("shortw");
    ia.load(v.short_wide, sizeof v.short_wide / sizeof v.short_wide[0]);
    ia.load_end("shortw");
    ia.load_start("blob");
    ia.load_binary(v.blob, sizeof v.blob);
    ia.load_end("blob");
    ia.load_end("object");
}

}  // namespace kelvo_fuzz

#endif
