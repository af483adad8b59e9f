#ifndef KELVO_FUZZ_HARNESS_OBJECT_GRAPH_ROUNDTRIP_HPP
#define KELVO_FUZZ_HARNESS_OBJECT_GRAPH_ROUNDTRIP_HPP

// The writers and readers together: a rich graph (rich_graph.hpp) built from the input bytes
// is saved in each archive kind (binary, text, XML) and loaded back, and the load must equal
// the original, values, sharing and identity included: a pointer to an object saved by value
// loads pointing at the loaded object. The XML writer must refuse, at the save call and with
// one of the library's exceptions, a graph holding characters XML 1.0 forbids (or narrow bytes
// the C locale has no character for); every other save must succeed and load back exactly.
//
// Input: byte 0 chooses the chunk size of the stream buffers (low 7 bits). Byte 1: bit 0 makes
// the text archive write to and read from wide characters directly (no conversion facet),
// bit 3 no_header, bit 4 no_codecvt (the harness imbues each format's facet itself), bits 5
// and 6 the streams' exception mask, bit 7 std::wofstream / std::wifstream over a real file.
// The rest of the input builds a round of the token-level script (class name, strings and
// numbers; archive_script.hpp), then the rich graph, then an ownership graph
// (ownership_builder.hpp: every ownership shape, in the order the input gives); each goes
// through every archive kind. An ownership graph's save may refuse only where a raw pointer
// comes before the object it points at held by value; a completed save must load back equal,
// leaving nothing behind.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <type_traits>

#include <kelvo/serialization/nvp.hpp>

#include "archive_harness.hpp"
#include "archive_streams.hpp"
#include "ownership_builder.hpp"
#include "ownership_oracle.hpp"
#include "rich_graph.hpp"

namespace kelvo_fuzz::object_graph_roundtrip_detail {

// Whether a saved XML document holds only characters XML 1.0 allows: the wide characters of a
// stream without a facet, or the UTF-8 of one with the archive's facet (a malformed sequence
// counts as forbidden). The generator's own note of a hostile value is no proof: a value may
// be dropped before it is saved (a duplicate key of a set or map).
inline bool xml_document_clean(const stored& saved) {
    for (const wchar_t c : saved.chars)
        if (!xml_char(c)) return false;
    const std::string& b = saved.bytes;
    for (std::size_t i = 0; i < b.size();) {
        const auto lead = static_cast<unsigned char>(b[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + n > b.size()) return false;
        std::uint32_t v = n == 1 ? lead : lead & (0x7Fu >> n);
        for (std::size_t k = 1; k != n; ++k) {
            const auto next = static_cast<unsigned char>(b[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            v = (v << 6) | (next & 0x3Fu);
        }
        const std::uint32_t shortest = n == 1 ? 0 : n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (v < shortest || !xml_char(static_cast<wchar_t>(v))) return false;
        i += n;
    }
    return true;
}

template <class Format>
void save_and_load(const rich_graph& original, const graph_traits& traits, stream_setup setup) {
    constexpr bool xml = std::is_same_v<Format, xml_format>;
    const bool refusable = xml && traits.xml_unsafe;
    bool good = false;
    stored saved;
    try {
        saved = save_with<Format>(setup, good, [&](auto& oa) {
            oa << kelvo::serialization::make_nvp("graph", original);
        });
    } catch (const std::exception& e) {
        if (refusable && expected_failure(e, setup)) return;
        property(false, "save", "saving a generated graph failed", Format::name, e.what());
    }
    property(!xml || xml_document_clean(saved), "xml-forbidden",
             "the XML writer stored a character that XML 1.0 forbids", Format::name);
    property(good, "save", "saving a generated graph left the stream failed", Format::name);
    rich_graph loaded;
    const auto load = [&](auto& ia) { ia >> kelvo::serialization::make_nvp("graph", loaded); };
    if (traits.copy_only_vector_grows) {
        // Told apart. The archive reserves room for all of the copied elements where the
        // stream can tell how much input is left (a file here); on the harness's own stream
        // buffers, which cannot, the documented refusal of a pointer into their heap storage
        // is accepted.
        try {
            load_with<Format>(setup, saved, load);
        } catch (const std::exception& e) {
            const auto* refusal = dynamic_cast<const kelvo::archive::archive_exception*>(&e);
            if (!setup.real_file && refusal != nullptr &&
                refusal->code == kelvo::archive::archive_exception::pointer_conflict)
                return;
            property(false, "reload-copied-elements",
                     "loading a saved vector of copied elements past its first reservation failed",
                     Format::name, e.what());
        }
    } else {
        load_saved<Format>(setup, saved, load);
    }
    property(same_rich_graph(original, loaded), "generated",
             "a generated graph loads back differently", Format::name);
}

// The ownership graph through one archive kind (ownership_oracle.hpp).
template <class Format>
void ownership_save_and_load(const built_ownership_graph& built, const stream_setup& setup) {
    const ownership_outcome o = check_ownership_round_trip<Format>(built, setup);
    property(o.broken == nullptr, o.broken, "an ownership graph", Format::name, o.detail.c_str());
}

// A round of the token-level script with a class name, strings and numbers from the input:
// the bookkeeping tokens and their spelling (XML attributes, escaped class names) written
// first, then read.
inline script_values script_from(byte_source& in, graph_builder& build) {
    // Round r saves version r + 1, which the binary format holds in one byte.
    script_values v = script_values::of_round(in.next() % 255);
    const std::size_t n = in.below(ka::class_name_type::max_length / 4);
    for (std::size_t i = 0; i != n; ++i)
        v.class_name[i] = static_cast<char>(0x20 + in.next() % 0x5F);
    v.class_name[n] = '\0';
    v.count = in.word();
    v.delta = static_cast<int>(in.word());
    v.ratio = build.number();
    v.name = build.narrow_text();
    v.title = build.wide_text();
    return v;
}

template <class Format>
void script_save_and_load(const script_values& v, const graph_traits& traits,
                          const stream_setup& setup) {
    constexpr bool xml = std::is_same_v<Format, xml_format>;
    const bool refusable = xml && traits.xml_unsafe;
    bool good = false;
    stored saved;
    try {
        saved = save_with<Format>(setup, good, [&](auto& oa) { save_round(oa, v, true); });
    } catch (const std::exception& e) {
        if (refusable && expected_failure(e, setup)) return;
        property(false, "save", "saving a generated script round failed", Format::name, e.what());
    }
    property(!xml || xml_document_clean(saved), "xml-forbidden",
             "the XML writer stored a character that XML 1.0 forbids", Format::name);
    property(good, "save", "saving a generated script round left the stream failed", Format::name);
    load_saved<Format>(setup, saved, [&](auto& ia) {
        script_values got;
        load_round(ia, got, true);
        property(same_round(got, v), "generated-script",
                 "a generated script round loads back differently", Format::name);
    });
}

}  // namespace kelvo_fuzz::object_graph_roundtrip_detail

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_object_graph_roundtrip(const std::uint8_t* data, std::size_t size) {
    using namespace object_graph_roundtrip_detail;
    if (size < 2) return 0;
    const stream_setup setup = setup_from(data[0], data[1]);
    try {
        rich_graph original;
        graph_traits traits;
        byte_source in(data + 2, size - 2);
        graph_builder builder(in, traits);
        graph_traits script_traits;
        graph_builder script_builder(in, script_traits);
        const script_values round = script_from(in, script_builder);
        builder.build(original);
        stream_setup text = setup;
        if (data[1] & 1u) {
            text.wide_chars = true;
            text.real_file = false;
        }
        script_save_and_load<binary_format>(round, script_traits, setup);
        script_save_and_load<text_format>(round, script_traits, text);
        script_save_and_load<xml_format>(round, script_traits, setup);
        save_and_load<binary_format>(original, traits, setup);
        save_and_load<text_format>(original, traits, text);
        save_and_load<xml_format>(original, traits, setup);
        built_ownership_graph built;
        build_ownership_graph(in, shape_choice{}, built);
        ownership_save_and_load<binary_format>(built, setup);
        ownership_save_and_load<text_format>(built, text);
        ownership_save_and_load<xml_format>(built, setup);
    } catch (const known_finding&) {
    }
    free_all_orphans();
    free_ownership_orphans();
    return 0;
}

}  // namespace kelvo_fuzz

#endif
