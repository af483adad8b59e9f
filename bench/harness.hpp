#ifndef KELVO_BENCH_HARNESS_HPP
#define KELVO_BENCH_HARNESS_HPP

// The small harness every system under test plugs into: a case is one system moving the
// workload in one direction; the driver times it, counts its allocations and checks that a
// load gave back the saved records.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "workload.hpp"

namespace kelvo_bench {

enum class direction { save, load };

// The comparison a row belongs to: ours are compared with the peer and the ceiling of the same
// family and direction (see the legend the driver prints).
enum class family {
    none,
    binary_file,
    binary_memory,
    text_file,
    text_memory,
    xml_file,
    xml_memory,
};

enum class role { ours, peer, ceiling };

struct bench_case {
    std::string system;
    direction dir = direction::save;
    role kind = role::ceiling;
    // Ours: the family the row belongs to.
    family fam = family::none;
    // Peers and ceilings: the families whose rows of the same direction are compared with
    // this one (with several peers for one family, the fastest counts).
    std::vector<family> reference_for;
    // Untimed, before each timed run (e.g. clear the previous load's result).
    std::function<void()> reset;
    // The timed work; returns the bytes the archive or ceiling moved.
    std::function<std::size_t()> run;
    // After the runs: did the last load give back the saved records? Empty for saves.
    std::function<bool()> verify;
    // For rows whose byte count is not archive bytes (numbers formatted to characters).
    std::string note;
};

// What each module hands the driver.
struct context {
    const std::vector<record>* records = nullptr;
    std::string directory;  // where files go
    std::string tag;        // distinguishes the files of one workload size from another's
    std::string path(const std::string& name) const { return directory + "/" + tag + "_" + name; }
};

// Modules, each compiled only when what it measures exists.
void add_ceiling_cases(std::vector<bench_case>& cases, const context& ctx);
void add_cereal_cases(std::vector<bench_case>& cases, const context& ctx);
void add_pugixml_cases(std::vector<bench_case>& cases, const context& ctx);
void add_kelvo_cases(std::vector<bench_case>& cases, const context& ctx);
void setup_pugixml_counting();

// Our archives' formats, for the ceilings that must write exactly their bytes.
enum class ours_format { binary, text, xml };
// Saves the records to `path` through our archive of `format`, as the save rows do.
void save_with_kelvo(ours_format format, const std::vector<record>& records,
                     const std::string& path);
// The hand-written ceilings of each format, checked against our archives' bytes.
void add_bound_cases(std::vector<bench_case>& cases, const context& ctx);

// Heap use of the whole process, counted by the replaced operator new and delete.
struct alloc_snapshot {
    std::size_t count = 0;  // allocations so far
    std::size_t live = 0;   // bytes in use now
    std::size_t peak = 0;   // most bytes in use since the last reset_peak
};
alloc_snapshot alloc_now() noexcept;
void alloc_reset_peak() noexcept;
// For libraries that take allocation functions of their own.
void* counted_malloc(std::size_t size) noexcept;
void counted_free(void* p) noexcept;

// The size of a file, or 0 when it cannot be read.
std::size_t file_size(const std::string& path);

// Verifies a load: the same records in the same order.
inline bool same_records(const std::vector<record>& a, const std::vector<record>& b) {
    return a == b;
}

}  // namespace kelvo_bench

#endif
