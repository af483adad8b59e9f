// The first peer: what a user would pick instead for the same records. Its binary archives
// hold std::wstring as it is; its XML and JSON archives hold only narrow strings, so there the
// label travels as UTF-8 and is converted on the way in and out (counted in its time).

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <cereal/archives/binary.hpp>
#include <cereal/archives/json.hpp>
#include <cereal/archives/portable_binary.hpp>
#include <cereal/archives/xml.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "harness.hpp"

namespace kelvo_bench {

// A point needs no conversion, so one function does for saving and loading; record below is split
// because its label is converted in opposite ways.
template <class Archive>
void serialize(Archive& ar, point& p) {
    ar(cereal::make_nvp("x", p.x), cereal::make_nvp("y", p.y));
}

// The fields must go out in the same order as load takes them in: the binary archives store no
// names, so position in the stream is all that identifies a field there.
template <class Archive>
void save(Archive& ar, const record& r) {
    ar(cereal::make_nvp("id", r.id), cereal::make_nvp("timestamp", r.timestamp),
       cereal::make_nvp("value", r.value), cereal::make_nvp("ratio", r.ratio),
       cereal::make_nvp("flag", r.flag), cereal::make_nvp("name", r.name));
    // Decided at compile time: true for XML and JSON, false for both binary archives. The branch
    // not taken is never instantiated, which matters because the text archives can't take a
    // std::wstring. For example, U+00E9 goes out as the two octets C3 A9.
    if constexpr (cereal::traits::is_text_archive<Archive>::value) {
        ar(cereal::make_nvp("label", to_utf8(r.label)));
    } else {
        ar(cereal::make_nvp("label", r.label));
    }
    ar(cereal::make_nvp("samples", r.samples), cereal::make_nvp("position", r.position));
}

template <class Archive>
void load(Archive& ar, record& r) {
    ar(cereal::make_nvp("id", r.id), cereal::make_nvp("timestamp", r.timestamp),
       cereal::make_nvp("value", r.value), cereal::make_nvp("ratio", r.ratio),
       cereal::make_nvp("flag", r.flag), cereal::make_nvp("name", r.name));
    if constexpr (cereal::traits::is_text_archive<Archive>::value) {
        // The archive fills a narrow temporary, which is then decoded into the wide field. The
        // test must match the one in save, or the label would be read in a form it wasn't written
        // in.
        std::string label;
        ar(cereal::make_nvp("label", label));
        r.label = from_utf8(label);
    } else {
        ar(cereal::make_nvp("label", r.label));
    }
    ar(cereal::make_nvp("samples", r.samples), cereal::make_nvp("position", r.position));
}

namespace {

struct load_state {
    std::vector<record> loaded;
};

// Appends a save and then a load over the same file, so the save has to run before the load. The
// two family lists go into reference_for of the save and the load; an empty list names no family.
template <class OArchive, class IArchive>
void add_pair(std::vector<bench_case>& cases, const context& ctx, const std::string& name,
              const std::string& file, std::vector<family> save_for, std::vector<family> load_for) {
    const std::string path = ctx.path(file);
    const std::vector<record>* recs = ctx.records;
    // Held by the load's reset, run and verify together, so that verify sees the records the last
    // run loaded.
    auto st = std::make_shared<load_state>();

    bench_case s;
    s.system = name;
    s.dir = direction::save;
    s.kind = role::peer;
    s.reference_for = std::move(save_for);
    s.run = [recs, path] {
        {
            // The inner block ends the archive first and the stream second, before the size is
            // taken. cereal's XML and JSON archives finish their output in the destructor, so
            // without the block file_size would see an incomplete file.
            std::ofstream os(path, std::ios::binary | std::ios::trunc);
            OArchive oa(os);
            oa(cereal::make_nvp("records", *recs));
        }
        return file_size(path);
    };
    cases.push_back(std::move(s));

    bench_case l;
    l.system = name;
    l.dir = direction::load;
    l.kind = role::peer;
    l.reference_for = std::move(load_for);
    // Releases the capacity as well as the elements, so each load starts without memory left over
    // from the one before.
    l.reset = [st] { std::vector<record>().swap(st->loaded); };
    l.run = [st, path] {
        std::ifstream is(path, std::ios::binary);
        if (!is) throw std::runtime_error("cannot open " + path);
        IArchive ia(is);
        ia(cereal::make_nvp("records", st->loaded));
        return file_size(path);
    };
    l.verify = [st, recs] { return same_records(st->loaded, *recs); };
    cases.push_back(std::move(l));
}

}  // namespace

void add_cereal_cases(std::vector<bench_case>& cases, const context& ctx) {
    const std::vector<family> binary = {family::binary_file, family::binary_memory};
    const std::vector<family> text = {family::text_file, family::text_memory};
    const std::vector<family> xml = {family::xml_file, family::xml_memory};
    add_pair<cereal::BinaryOutputArchive, cereal::BinaryInputArchive>(cases, ctx, "cereal binary",
                                                                      "cereal.bin", binary, binary);
    // The empty lists keep this pair from being a reference for any family; its two cases are
    // still added.
    add_pair<cereal::PortableBinaryOutputArchive, cereal::PortableBinaryInputArchive>(
        cases, ctx, "cereal portable binary", "cereal_portable.bin", {}, {});
    // XML: the text peer both ways, and the XML peer for loads (pugixml is the one for saves).
    std::vector<family> xml_load = text;
    // The load list ends up with four families, text_file, text_memory, xml_file and xml_memory,
    // while the save below gets only the two text ones.
    xml_load.insert(xml_load.end(), xml.begin(), xml.end());
    add_pair<cereal::XMLOutputArchive, cereal::XMLInputArchive>(
        cases, ctx, "cereal XML (label as UTF-8)", "cereal.xml", text, xml_load);
    add_pair<cereal::JSONOutputArchive, cereal::JSONInputArchive>(
        cases, ctx, "cereal JSON (label as UTF-8)", "cereal.json", text, text);
}

}  // namespace kelvo_bench
