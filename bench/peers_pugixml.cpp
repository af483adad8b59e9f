// The second peer: a DOM XML library building the document equivalent to an XML archive's
// (one element per field, the samples as a count and 16 items, the label as UTF-8), saving
// it, and parsing it back into records.

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "harness.hpp"

namespace kelvo_bench {
namespace {

// Builds the whole tree in memory before a single octet is written, so a save's peak memory
// includes the full DOM.
void save_document(const std::vector<record>& records, const std::string& path) {
    pugi::xml_document doc;
    // pugixml writes a bare default declaration when the document has none; adding the node by
    // hand is what puts the encoding and standalone attributes in the file.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node root = doc.append_child("records");
    // The cast settles on one overload of set whatever type std::size_t is. load_document uses
    // this count to reserve space; the item_version that follows is never read back.
    root.append_child("count").text().set(static_cast<unsigned long long>(records.size()));
    root.append_child("item_version").text().set(0);
    for (const record& r : records) {
        pugi::xml_node item = root.append_child("item");
        item.append_child("id").text().set(r.id);
        item.append_child("timestamp").text().set(static_cast<long long>(r.timestamp));
        // 17 significant digits bring any finite double back exactly, and 9 do so for a float,
        // which the bit-for-bit comparison needs. 0.1, for example, is written as
        // 0.10000000000000001.
        item.append_child("value").text().set(r.value, 17);
        item.append_child("ratio").text().set(r.ratio, 9);
        // Written as a number because the load uses as_int; the bool overload would write "true",
        // which as_int reads as 0.
        item.append_child("flag").text().set(r.flag ? 1 : 0);
        item.append_child("name").text().set(r.name.c_str());
        item.append_child("label").text().set(pugi::as_utf8(r.label).c_str());
        pugi::xml_node samples = item.append_child("samples");
        samples.append_child("count").text().set(static_cast<unsigned long long>(r.samples.size()));
        samples.append_child("item_version").text().set(0);
        for (const std::int32_t s : r.samples)
            samples.append_child("item").text().set(s);
        pugi::xml_node position = item.append_child("position");
        position.append_child("x").text().set(r.position.x, 17);
        position.append_child("y").text().set(r.position.y, 17);
    }
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    // The tabs and line breaks don't come back as data: the default parse options drop text that
    // is only whitespace.
    doc.save(os, "\t", pugi::format_default, pugi::encoding_utf8);
}

// Appends to records, so the caller must pass an empty vector. A missing element yields a null
// node that reads as 0 or as empty text, so a lost field surfaces in the comparison rather than as
// an exception here.
void load_document(const std::string& path, std::vector<record>& records) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_file(path.c_str());
    if (!result) throw std::runtime_error(std::string("pugixml: ") + result.description());
    const pugi::xml_node root = doc.child("records");
    // Only sizes the allocation; the number of records loaded is the number of item elements
    // found.
    records.reserve(root.child("count").text().as_ullong());
    for (const pugi::xml_node item : root.children("item")) {
        // The reference is used only within this pass of the loop, as a later emplace_back may
        // move the elements.
        record& r = records.emplace_back();
        r.id = item.child("id").text().as_int();
        r.timestamp = item.child("timestamp").text().as_llong();
        r.value = item.child("value").text().as_double();
        r.ratio = item.child("ratio").text().as_float();
        r.flag = item.child("flag").text().as_int() != 0;
        r.name = item.child("name").text().get();
        r.label = pugi::as_wide(item.child("label").text().get());
        const pugi::xml_node samples = item.child("samples");
        r.samples.reserve(samples.child("count").text().as_ullong());
        for (const pugi::xml_node s : samples.children("item"))
            r.samples.push_back(s.text().as_int());
        const pugi::xml_node position = item.child("position");
        r.position.x = position.child("x").text().as_double();
        r.position.y = position.child("y").text().as_double();
    }
}

}  // namespace

// Applies to the whole process and must come before pugixml allocates anything: a block taken from
// the old allocator would otherwise be released through counted_free.
void setup_pugixml_counting() {
    pugi::set_memory_management_functions([](std::size_t size) { return counted_malloc(size); },
                                          [](void* p) { counted_free(p); });
}

void add_pugixml_cases(std::vector<bench_case>& cases, const context& ctx) {
    const std::string path = ctx.path("pugixml.xml");
    const std::vector<record>* recs = ctx.records;
    auto loaded = std::make_shared<std::vector<record>>();

    const std::string name = "pugixml DOM (label as UTF-8)";
    bench_case s;
    s.system = name;
    s.dir = direction::save;
    s.kind = role::peer;
    s.reference_for = {family::xml_file, family::xml_memory};
    s.run = [recs, path] {
        save_document(*recs, path);
        return file_size(path);
    };
    cases.push_back(std::move(s));

    bench_case l;
    l.system = name;
    l.dir = direction::load;
    l.kind = role::peer;
    // Required for a correct result, not only for memory: load_document appends, so a second run
    // over 1000 records without it would leave 2000 and fail verify.
    l.reset = [loaded] { std::vector<record>().swap(*loaded); };
    l.run = [loaded, path] {
        load_document(path, *loaded);
        return file_size(path);
    };
    l.verify = [loaded, recs] { return same_records(*loaded, *recs); };
    cases.push_back(std::move(l));
}

}  // namespace kelvo_bench
