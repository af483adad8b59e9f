// Ours: the workload through each of the six archives, to and from a file (std::wofstream and
// std::wifstream, the way users use them) and to and from a std::wstringstream.

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include "harness.hpp"

namespace kelvo_bench {

using kelvo::serialization::make_nvp;

// One body serves both directions: the archive type decides whether & writes or reads. The calls
// run in the same order either way, so a save and its load stay in step.
template <class Archive>
void serialize(Archive& ar, point& p, const unsigned int) {
    ar& make_nvp("x", p.x);
    ar& make_nvp("y", p.y);
}

// The order of these calls is the order in which the fields are stored, so a field moved or added
// here changes what is saved and what is expected on load. The position goes through the overload
// for point above.
template <class Archive>
void serialize(Archive& ar, record& r, const unsigned int) {
    ar& make_nvp("id", r.id);
    ar& make_nvp("timestamp", r.timestamp);
    ar& make_nvp("value", r.value);
    ar& make_nvp("ratio", r.ratio);
    ar& make_nvp("flag", r.flag);
    ar& make_nvp("name", r.name);
    ar& make_nvp("label", r.label);
    ar& make_nvp("samples", r.samples);
    ar& make_nvp("position", r.position);
}

namespace {

// One instance is shared, through a shared_ptr, by the closures of a single add_archive call, and
// lives until the last bench_case holding it is gone.
struct load_state {
    std::vector<record> loaded;
    std::wstring saved;  // what the in-memory save produced, for the in-memory load
    // Null until the in-memory load's reset has run; replaced before each load, because reading
    // leaves the previous stream at its end.
    std::unique_ptr<std::wstringstream> source;
};

// The archive lives only inside this call, so it is closed and destroyed before the caller closes
// the stream or measures what was written.
template <class OArchive>
void save_records(std::wostream& os, const std::vector<record>& records, unsigned int flags = 0) {
    OArchive oa(os, flags);
    // The layer names values by non-const reference for both directions; saving reads only.
    auto& graph = const_cast<std::vector<record>&>(records);
    oa << make_nvp("records", graph);
    oa.close();
}

// close() checks the end of the input, and with integrity_check the checksum.
template <class IArchive>
void load_records(std::wistream& is, std::vector<record>& records, unsigned int flags = 0) {
    IArchive ia(is, flags);
    ia >> make_nvp("records", records);
    ia.close();
}

bench_case make_case(const std::string& system, direction dir, family fam) {
    bench_case c;
    c.system = system;
    c.dir = dir;
    c.kind = role::ours;
    c.fam = fam;
    return c;
}

// Appends four cases in this order: file save, file load, memory save, memory load. The file load
// reads what the file save wrote to the same path, so the save has to run first. The memory load
// makes its own input and depends on no other case.
template <class OArchive, class IArchive>
void add_archive(std::vector<bench_case>& cases, const context& ctx, const std::string& name,
                 const std::string& file, family file_family, family memory_family,
                 unsigned int flags = 0) {
    // The closures copy this pointer, not the records, so the vector must outlive the cases; ctx
    // itself need not.
    const std::vector<record>* recs = ctx.records;
    const std::string path = ctx.path(file);
    auto st = std::make_shared<load_state>();
    auto verify = [st, recs] { return same_records(st->loaded, *recs); };
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity and let a later load reuse it.
    auto clear = [st] { std::vector<record>().swap(st->loaded); };

    bench_case fs = make_case(name + ", file", direction::save, file_family);
    fs.run = [recs, path, flags] {
        std::wofstream os(path, std::ios::binary | std::ios::trunc);
        save_records<OArchive>(os, *recs, flags);
        // Closing flushes what is still buffered, and only then does fail() cover the last write.
        // Left to the destructor, a full disk would go unnoticed.
        os.close();
        if (os.fail()) throw std::runtime_error("cannot write " + path);
        return file_size(path);
    };
    cases.push_back(std::move(fs));

    bench_case fl = make_case(name + ", file", direction::load, file_family);
    fl.reset = clear;
    fl.run = [st, path, flags] {
        std::wifstream is(path, std::ios::binary);
        if (!is) throw std::runtime_error("cannot open " + path);
        load_records<IArchive>(is, st->loaded, flags);
        return file_size(path);
    };
    fl.verify = verify;
    cases.push_back(std::move(fl));

    bench_case ms = make_case(name + ", wstringstream", direction::save, memory_family);
    ms.run = [st, recs, flags] {
        std::wstringstream ss;
        save_records<OArchive>(ss, *recs, flags);
        // The stream began empty, so the write position is the number of wide characters produced,
        // had without the copy str() would make. 1000 characters count as 4000 bytes where wchar_t
        // has four bytes, and as 2000 where it has two.
        const auto chars = static_cast<std::size_t>(ss.tellp());
        return chars * sizeof(wchar_t);
    };
    cases.push_back(std::move(ms));

    bench_case ml = make_case(name + ", wstringstream", direction::load, memory_family);
    // Prepares the input outside run: the save happens once, and later resets only copy its text
    // into a new stream.
    ml.reset = [st, recs, flags] {
        std::vector<record>().swap(st->loaded);
        if (st->saved.empty()) {  // made on first use, so that a filtered run skips it
            std::wstringstream ss;
            save_records<OArchive>(ss, *recs, flags);
            st->saved = ss.str();
        }
        st->source = std::make_unique<std::wstringstream>(st->saved);
    };
    // Needs reset first, since it dereferences source. The size returned is that of the serialized
    // input, not of the records.
    ml.run = [st, flags] {
        load_records<IArchive>(*st->source, st->loaded, flags);
        return st->saved.size() * sizeof(wchar_t);
    };
    ml.verify = verify;
    cases.push_back(std::move(ml));
}

}  // namespace

// Writes one file with the default flags, so without integrity_check, and registers no case.
void save_with_kelvo(ours_format format, const std::vector<record>& records,
                     const std::string& path) {
    using namespace kelvo::archive;
    std::wofstream os(path, std::ios::binary | std::ios::trunc);
    switch (format) {
        case ours_format::binary:
            save_records<binary_woarchive>(os, records);
            break;
        case ours_format::text:
            save_records<text_woarchive>(os, records);
            break;
        case ours_format::xml:
            save_records<xml_woarchive>(os, records);
            break;
    }
    os.close();
    if (os.fail()) throw std::runtime_error("cannot write " + path);
}

// Each call adds four cases, sixteen in all. The file names differ so that one set's save doesn't
// overwrite the file another set's load reads, as with kelvo.bin and kelvo_crc.bin.
void add_kelvo_cases(std::vector<bench_case>& cases, const context& ctx) {
    using namespace kelvo::archive;
    add_archive<binary_woarchive, binary_wiarchive>(cases, ctx, "kelvo binary", "kelvo.bin",
                                                    family::binary_file, family::binary_memory);
    // The same with the integrity check, side by side.
    add_archive<binary_woarchive, binary_wiarchive>(
        cases, ctx, "kelvo binary + integrity_check", "kelvo_crc.bin", family::binary_file,
        family::binary_memory, integrity_check);
    add_archive<text_woarchive, text_wiarchive>(cases, ctx, "kelvo text", "kelvo.txt",
                                                family::text_file, family::text_memory);
    add_archive<xml_woarchive, xml_wiarchive>(cases, ctx, "kelvo XML", "kelvo.xml",
                                              family::xml_file, family::xml_memory);
}

}  // namespace kelvo_bench
