// kelvo_bench: saves and loads one workload through our six archives, the peers that are
// installed and the machine's ceilings, in one run, and prints one table.
//
//   kelvo_bench [--records 1000,100000] [--repeats 5] [--filter TEXT]... [--only save|load]
//               [--dir DIR] [--keep]
//
// Ratios are of times on the same records (the other row's median seconds over this row's),
// so above 1 means this row is faster; MB/s counts each row's own bytes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace kelvo_bench {
namespace {

// Filled by parse_options and only read afterwards; a switch that is not given leaves the default
// here standing.
struct options {
    std::vector<std::size_t> record_counts = {1000, 100000};
    std::size_t repeats = 5;
    std::vector<std::string> filters;
    std::string directory = "/tmp/kelvo_bench";
    // When false, run deletes the files of the tested sizes from the directory at the end.
    bool keep = false;
    // Only the rows of this direction; a load still gets its input from an untimed save.
    int only = -1;
};

// Being noreturn lets callers use it in the middle of a check and carry on as if the input were
// valid. Exit code 2 is the one main also uses for an escaped exception, so 1 stays reserved for
// failed rows.
[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr,
                 "%s\nusage: kelvo_bench [--records N[,N...]] [--repeats R] [--filter TEXT]... "
                 "[--only save|load] [--dir DIR] [--keep]\n",
                 message);
    std::exit(2);
}

// strtoull stops at the first character it cannot use, so "12x" leaves end at 'x' and is refused.
// Zero is refused because counts are later divisors and measure needs at least one sample to take
// a median from.
std::size_t parse_count(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0) usage("expected a positive number");
    return static_cast<std::size_t>(value);
}

options parse_options(int argc, char** argv) {
    options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and advances it, so the loop does not read the value again as a
        // switch of its own. Call it exactly once per switch that takes a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--records") {
            // The given list replaces the defaults instead of adding to them, and a second
            // --records replaces the first.
            opt.record_counts.clear();
            std::stringstream list(value());
            for (std::string item; std::getline(list, item, ',');)
                opt.record_counts.push_back(parse_count(item));
        } else if (arg == "--repeats") {
            opt.repeats = parse_count(value());
        } else if (arg == "--filter") {
            // Repeated filters add up; selected keeps a case that matches at least one of them.
            opt.filters.push_back(value());
        } else if (arg == "--dir") {
            opt.directory = value();
        } else if (arg == "--only") {
            const std::string d = value();
            if (d != "save" && d != "load") usage("--only takes save or load");
            // These numbers must equal the enumerator values of direction, since run compares them
            // with the cast c.dir.
            opt.only = d == "save" ? 0 : 1;
        } else if (arg == "--keep") {
            opt.keep = true;
        } else if (arg == "--help" || arg == "-h") {
            usage("kelvo_bench: the side-by-side benchmark");
        } else {
            usage(("unknown argument " + arg).c_str());
        }
    }
    // Ascending order is what lets print_growth take the first run as the smallest size and the
    // last as the largest.
    std::sort(opt.record_counts.begin(), opt.record_counts.end());
    return opt;
}

struct result {
    bench_case c;  // the case's description; its functions are dropped after the runs
    std::size_t bytes = 0;
    double best = 0;
    double median = 0;
    std::size_t samples = 0;
    double allocs_per_record = 0;
    std::size_t peak_extra = 0;  // heap above what was in use before the run, at its highest
    int verified = -1;           // -1 not applicable, 0 mismatch, 1 the same records
    std::string error;
};

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Runs one case completely: a counted warm-up, the timed samples, then the check of the last load.
// An exception from any of these ends up in the result's error, and the printing functions then
// leave that row's numbers out.
result measure(const bench_case& c, std::size_t records, std::size_t repeats) {
    result r;
    try {
        // The first run warms up and is the one whose allocations are counted.
        if (c.reset) c.reset();
        // Taken after the reset, so memory freed from an earlier result does not blur the counts,
        // and just before the peak is restarted, so both describe this run alone.
        const alloc_snapshot before = alloc_now();
        alloc_reset_peak();
        auto start = clock_type::now();
        r.bytes = c.run();
        const double first = seconds_since(start);
        const alloc_snapshot after = alloc_now();
        r.allocs_per_record =
            static_cast<double>(after.count - before.count) / static_cast<double>(records);
        // The peak is a figure for the whole process, so what was already in use is taken off: 10
        // MB live before and a peak of 14 MB give 4 MB.
        r.peak_extra = after.peak - before.live;

        // Short runs are repeated until they fill about a quarter of a second, so that
        // their median is not one scheduler tick.
        std::size_t runs = repeats;
        // A first run of 0.01 s asks for 0.25 / 0.01 = 25 runs; one of 0.0001 s asks for 2500 and
        // is cut to 201. The result never drops below the requested repeats, and the 1e-6 floor
        // keeps a first time of zero from dividing by zero.
        if (first < 0.05) {
            const auto wanted = static_cast<std::size_t>(0.25 / std::max(first, 1e-6));
            runs = std::clamp<std::size_t>(wanted, repeats, 201);
        }
        std::vector<double> times;
        times.reserve(runs);
        for (std::size_t i = 0; i < runs; ++i) {
            // The reset stays outside the timed span, so clearing the previous result is not
            // charged to the run.
            if (c.reset) c.reset();
            start = clock_type::now();
            c.run();
            times.push_back(seconds_since(start));
        }
        std::sort(times.begin(), times.end());
        r.samples = times.size();
        r.best = times.front();
        // With 5 samples this is the third fastest; with an even number, such as 6, it is the
        // upper of the two middle ones.
        r.median = times[times.size() / 2];
        // Looks at what the last timed run left behind, so it has to come before the final reset.
        // Cases without a check keep -1.
        if (c.verify) r.verified = c.verify() ? 1 : 0;
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    // Done after a failure too, so that what this case still holds does not count as memory in use
    // when the next one is measured.
    if (c.reset) c.reset();
    // Copied field by field to leave reset, run and verify empty in the result. The results live
    // until print_growth, and copies of those functions would keep their captured state alive as
    // long.
    r.c.system = c.system;
    r.c.dir = c.dir;
    r.c.kind = c.kind;
    r.c.fam = c.fam;
    r.c.reference_for = c.reference_for;
    r.c.note = c.note;
    return r;
}

const char* direction_name(direction d) {
    return d == direction::save ? "save" : "load";
}

const char* family_name(family f) {
    switch (f) {
        case family::binary_file:
            return "binary, file";
        case family::binary_memory:
            return "binary, wstringstream";
        case family::text_file:
            return "text, file";
        case family::text_memory:
            return "text, wstringstream";
        case family::xml_file:
            return "XML, file";
        case family::xml_memory:
            return "XML, wstringstream";
        case family::none:
            break;
    }
    return "";
}

// A row can serve several families but only its own direction: a save is never a reference for a
// load.
bool references(const bench_case& c, family f, direction d) {
    return c.dir == d &&
           std::find(c.reference_for.begin(), c.reference_for.end(), f) != c.reference_for.end();
}

// The fastest row of `kind` that ours of family `f` in direction `d` are compared with.
const result* reference_row(const std::vector<result>& results, role kind, family f, direction d) {
    // Points into the caller's vector, so it holds only while that vector is not changed. Null
    // means that no row fits, for instance because a filter removed it.
    const result* best = nullptr;
    for (const result& r : results) {
        // Failed rows are passed over, as their median is still 0 and would win as the fastest.
        if (r.c.kind != kind || !r.error.empty() || !references(r.c, f, d)) continue;
        if (best == nullptr || r.median < best->median) best = &r;
    }
    return best;
}

// A reference median of 0.020 s against 0.010 s here gives "2.00", twice as fast. Without a
// reference, or with a median of zero, the column stays blank.
std::string ratio_text(const result* reference, const result& r) {
    if (reference == nullptr || r.median <= 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", reference->median / r.median);
    return text;
}

// Reads the first three fields of Linux's /proc/loadavg. Where that file cannot be opened the
// strings stay empty and only the separating spaces are returned.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Uses the same reference_row lookup as the ratio columns, so the names here follow the same rule.
// A dash marks a family and direction with no usable row in these results.
void print_legend(const std::vector<result>& results) {
    std::printf("Compared with (fastest matching row of the same direction):\n");
    const family families[] = {family::binary_file, family::binary_memory, family::text_file,
                               family::text_memory, family::xml_file,      family::xml_memory};
    for (const family f : families) {
        for (const direction d : {direction::save, direction::load}) {
            const result* peer = reference_row(results, role::peer, f, d);
            const result* ceiling = reference_row(results, role::ceiling, f, d);
            std::printf("  %-22s %s: peer %s; ceiling %s\n", family_name(f), direction_name(d),
                        peer != nullptr ? peer->c.system.c_str() : "-",
                        ceiling != nullptr ? ceiling->c.system.c_str() : "-");
        }
    }
}

void print_table(std::size_t records, std::size_t payload, const std::vector<result>& results) {
    std::printf("\n== N = %zu records (%.1f MB in memory) ==\n", records,
                static_cast<double>(payload) / 1e6);
    std::printf("%-42s %-4s %11s %9s %9s %8s %8s %6s %6s %7s %6s %6s %s\n", "system", "dir",
                "bytes", "best s", "median s", "MB/s", "krec/s", "xpeer", "xceil", "alloc/r",
                "pk/arc", "pk/dat", "check");
    // Indexed by the enumerator value of role, so the order must follow that enum.
    const char* group_names[] = {"ours", "peers", "ceilings"};
    for (const role kind : {role::ours, role::peer, role::ceiling}) {
        bool header = false;
        for (const result& r : results) {
            if (r.c.kind != kind) continue;
            // The heading waits for the first row of its group, so a group that was filtered out
            // leaves no empty heading.
            if (!header) {
                std::printf("-- %s\n", group_names[static_cast<int>(kind)]);
                header = true;
            }
            if (!r.error.empty()) {
                std::printf("%-42s %-4s  FAILED: %s\n", r.c.system.c_str(), direction_name(r.c.dir),
                            r.error.c_str());
                continue;
            }
            std::string peer, ceiling;
            // Only our rows have a family to look up; peers and ceilings keep both ratio columns
            // blank.
            if (kind == role::ours) {
                peer = ratio_text(reference_row(results, role::peer, r.c.fam, r.c.dir), r);
                ceiling = ratio_text(reference_row(results, role::ceiling, r.c.fam, r.c.dir), r);
            }
            // For example, 5,000,000 bytes and 100,000 records in a median of 0.01 s give 500 MB/s
            // and 10,000 krec/s.
            const double mbps = static_cast<double>(r.bytes) / r.median / 1e6;
            const double krps = static_cast<double>(records) / r.median / 1e3;
            const double peak_arch =
                r.bytes == 0 ? 0 : static_cast<double>(r.peak_extra) / static_cast<double>(r.bytes);
            const double peak_data =
                static_cast<double>(r.peak_extra) / static_cast<double>(payload);
            const char* check = r.verified < 0 ? "" : (r.verified ? "ok" : "MISMATCH");
            std::printf(
                "%-42s %-4s %11zu %9.5f %9.5f %8.1f %8.1f %6s %6s %7.2f %6.2f %6.2f %s%s%s\n",
                r.c.system.c_str(), direction_name(r.c.dir), r.bytes, r.best, r.median, mbps, krps,
                peer.c_str(), ceiling.c_str(), r.allocs_per_record, peak_arch, peak_data, check,
                r.c.note.empty() ? "" : "  ", r.c.note.c_str());
        }
    }
    // Progress goes to stderr, so without the flush a redirected stdout could show this table
    // after the next size's progress lines.
    std::fflush(stdout);
}

// Plain, case-sensitive substring match on the system name; with no filter every case is kept.
bool selected(const options& opt, const bench_case& c) {
    if (opt.filters.empty()) return true;
    for (const std::string& f : opt.filters)
        if (c.system.find(f) != std::string::npos) return true;
    return false;
}

// The cases are dropped once their size is printed, while the results stay for the comparison
// between sizes.
struct run_of_size {
    std::size_t records = 0;
    std::vector<bench_case> cases;
    std::vector<result> results;
};

// Pairs rows of the smallest and largest size by system and direction; sizes in between are not
// used, and a row that failed in either is left out.
void print_growth(const std::vector<run_of_size>& runs) {
    if (runs.size() < 2) return;
    const run_of_size& small = runs.front();
    const run_of_size& large = runs.back();
    std::printf(
        "\n== Time per record: N = %zu against N = %zu (median; growth above 1 means "
        "slower per record) ==\n",
        large.records, small.records);
    std::printf("%-42s %-4s %12s %12s %7s\n", "system", "dir", "ns/rec small", "ns/rec large",
                "growth");
    for (const result& big : large.results) {
        if (!big.error.empty()) continue;
        for (const result& little : small.results) {
            if (!little.error.empty() || little.c.system != big.c.system ||
                little.c.dir != big.c.dir)
                continue;
            // 1,000 records in 0.001 s are 1000 ns each and 100,000 in 0.15 s are 1500 ns each, a
            // growth of 1.50.
            const double a = little.median / static_cast<double>(small.records) * 1e9;
            const double b = big.median / static_cast<double>(large.records) * 1e9;
            std::printf("%-42s %-4s %12.1f %12.1f %7.2f\n", big.c.system.c_str(),
                        direction_name(big.c.dir), a, b, b / a);
        }
    }
}

int run(const options& opt) {
    // Does nothing when the directory exists; a failure throws and ends the program through main's
    // handler.
    std::filesystem::create_directories(opt.directory);
#ifdef KELVO_BENCH_HAVE_PUGIXML
    setup_pugixml_counting();
#endif
    std::printf("kelvo_bench: %zu repeats (more for short runs), load average at start %s\n",
                opt.repeats, load_average().c_str());
    std::printf(
        "Ratios xpeer and xceil: the compared row's median time over this row's, on "
        "the same records (above 1: this row is faster).\n");
    std::printf(
        "alloc/r: allocations per record in one run; pk/arc and pk/dat: peak heap "
        "growth during one run over the archive's bytes and over the records' own "
        "size.\n");

    std::vector<run_of_size> runs;
    bool all_verified = true;
    for (const std::size_t count : opt.record_counts) {
        // The reference is good for this pass only, since the next emplace_back may move the
        // elements.
        run_of_size& rs = runs.emplace_back();
        rs.records = count;
        // The context points at this vector, so it must outlive the cases built from it; they are
        // cleared before the pass ends.
        const std::vector<record> records = make_workload(count);
        context ctx;
        ctx.records = &records;
        ctx.directory = opt.directory;
        // For 1000 records the tag is "n1000", so context::path gives each size its own files.
        ctx.tag = "n" + std::to_string(count);

        std::vector<bench_case> all;
#ifdef KELVO_BENCH_HAVE_KELVO_ARCHIVES
        add_kelvo_cases(all, ctx);
#endif
#ifdef KELVO_BENCH_HAVE_CEREAL
        add_cereal_cases(all, ctx);
#endif
#ifdef KELVO_BENCH_HAVE_PUGIXML
        add_pugixml_cases(all, ctx);
#endif
        add_ceiling_cases(all, ctx);
#ifdef KELVO_BENCH_HAVE_KELVO_ARCHIVES
        add_bound_cases(all, ctx);
#endif
        // Moves the chosen cases over in the order they were added, which keeps a save ahead of a
        // load that was added after it.
        for (bench_case& c : all)
            if (selected(opt, c)) rs.cases.push_back(std::move(c));

        for (const bench_case& c : rs.cases) {
            if (opt.only >= 0 && static_cast<int>(c.dir) != opt.only) {
                // A save skipped from the table still writes the file its load reads.
                if (c.dir == direction::save) {
                    try {
                        c.run();
                    } catch (const std::exception&) {
                        // its load then reports the missing input
                    }
                }
                continue;
            }
            rs.results.push_back(measure(c, count, opt.repeats));
            // Valid because nothing is added to the results before this pass of the loop ends.
            const result& r = rs.results.back();
            // Both a mismatch and an exception count against the exit code; rows without a check,
            // still at -1, do not.
            if (r.verified == 0 || !r.error.empty()) all_verified = false;
            std::fprintf(stderr, "  N=%zu %-42s %s %s\n", count, c.system.c_str(),
                         direction_name(c.dir), r.error.empty() ? "done" : r.error.c_str());
        }
        // True only for the first and therefore smallest size, so the legend appears once, above
        // the first table.
        if (runs.size() == 1) print_legend(rs.results);
        print_table(count, payload_bytes(records), rs.results);
        rs.cases.clear();  // frees the state the cases' functions hold
    }
    print_growth(runs);
    std::printf("\nload average at end %s\n", load_average().c_str());
    if (!opt.keep) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(opt.directory, ignored)) {
            const std::string name = entry.path().filename().string();
            // Finding "n" at position 0 tests for the first letter of the tag that context::path
            // puts in front of file names.
            if (name.rfind("n", 0) == 0) std::filesystem::remove(entry.path(), ignored);
        }
    }
    if (!all_verified) std::printf("SOME LOADS DID NOT GIVE BACK THE SAVED RECORDS\n");
    // 0 when every measured row ran and every check passed, 1 otherwise.
    return all_verified ? 0 : 1;
}

}  // namespace
}  // namespace kelvo_bench

// Parsing sits inside the try as well, so an exception from there or from run, such as a directory
// that cannot be created, ends with a message and code 2.
int main(int argc, char** argv) {
    try {
        return kelvo_bench::run(kelvo_bench::parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvo_bench: %s\n", e.what());
        return 2;
    }
}
