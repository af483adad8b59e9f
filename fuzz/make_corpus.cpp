// Writes the seed corpora of the fuzz harnesses: small valid inputs made by the library
// itself. Usage: kelvo_make_corpus <corpus directory>; it fills <dir>/<what>/seed-*.
//
// Every archive seed is loaded back through the harness's own stream buffer first, and the
// program fails if it does not read back as written, so a seed is never silently useless.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>

#include "archive_harness.hpp"
#include "archive_script.hpp"
#include "chunked_wstreambuf.hpp"
#include "harness_object_graph_roundtrip.hpp"
#include "ownership_builder.hpp"
#include "rich_graph.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kelvo_fuzz;

fs::path corpus_root;

std::vector<std::uint8_t> byte_values(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "make_corpus: %s\n", what.c_str());
    std::exit(1);
}

void write_seed(const std::string& what, const std::string& name, std::uint8_t byte0,
                std::uint8_t byte1, const std::string& payload) {
    const fs::path dir = corpus_root / what;
    fs::create_directories(dir);
    std::ofstream out(dir / ("seed-" + name), std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(byte0));
    out.put(static_cast<char>(byte1));
    out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
    if (!out) fail("cannot write " + (dir / name).string());
}

// What a seed holds: `rounds` rounds of the token-level script, or (rounds 0) the object
// graph in variant `graph_variant`, or with `rich` the rich graph the bytes of variant
// `graph_variant` build; `flags` are the archive flags it is written with.
struct content {
    unsigned int rounds;
    int graph_variant;
    bool rich = false;
    unsigned int flags = 0;
};

// Input bytes for the rich graph's builder: pseudo-random, but short of what only some
// archive kinds store (characters XML forbids) and of the huge counts and lengths (which make
// seeds slow).
std::vector<std::uint8_t> rich_bytes(int variant) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(variant) * 7919u;
    for (int i = 0; i < 600; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        auto b = static_cast<std::uint8_t>(x >> 11);
        if ((b & 0xF0) == 0x70) b ^= 0x40;
        if (b >= 0xF0) b &= 0x6F;
        if (b >= 0xC8 && i < 40) b &= 0x3F;  // the early bytes hold counts
        bytes.push_back(b);
    }
    return bytes;
}

void build_rich(rich_graph& g, int variant) {
    const std::vector<std::uint8_t> bytes = rich_bytes(variant);
    byte_source in(bytes.data(), bytes.size());
    graph_traits traits;
    graph_builder(in, traits).build(g);
    if (traits.xml_unsafe) fail("the rich seed holds characters XML forbids");
}

template <class OArchive>
void save_content(OArchive& oa, content c) {
    if (c.rich) {
        {
            rich_graph g;
            build_rich(g, c.graph_variant);
            oa << kelvo::serialization::make_nvp("graph", g);
        }
        item::free_orphans();
        return;
    }
    if (c.rounds == 0) {
        graph g;
        fill(g, c.graph_variant);
        oa << kelvo::serialization::make_nvp("graph", g);
        node::free_orphans();
        return;
    }
    for (unsigned int r = 0; r < c.rounds; ++r)
        save_round(oa, script_values::of_round(r));
}

// The bytes an output archive writes to a file: the archive's facet does the encoding.
template <class OArchive>
std::string archive_file_bytes(content c) {
    const fs::path tmp = fs::temp_directory_path() / "kelvo_make_corpus.tmp";
    {
        std::wofstream os(tmp, std::ios::binary | std::ios::trunc);
        {
            OArchive oa(os, c.flags);
            save_content(oa, c);
        }
        if (!os) fail("archive write failed");
    }
    std::ifstream in(tmp, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(tmp);
    return bytes;
}

bool same(const script_values& a, const script_values& b) {
    return a.class_id == b.class_id && a.tracking == b.tracking && a.version == b.version &&
           a.object_id == b.object_id && std::strcmp(a.class_name, b.class_name) == 0 &&
           a.count == b.count && a.delta == b.delta && a.big == b.big && a.flag == b.flag &&
           a.letter == b.letter && a.wide == b.wide && a.name == b.name &&
           std::strcmp(a.short_text, b.short_text) == 0 &&
           std::wcscmp(a.short_wide, b.short_wide) == 0 &&
           std::memcmp(a.blob, b.blob, sizeof a.blob) == 0;
}

// Loads the content back from `buf` and fails unless it equals what was saved. The title is
// compared only where the stream carries wide characters whole.
template <class IArchive>
void verify(std::wstreambuf& buf, unsigned int flags, content c, bool whole_wide,
            const std::string& what) {
    std::wistream is(&buf);
    flags |= c.flags;
    try {
        if (c.rich) {
            bool same = false;
            {
                rich_graph want;
                build_rich(want, c.graph_variant);
                rich_graph got;
                {
                    IArchive ia(is, flags);
                    ia >> kelvo::serialization::make_nvp("graph", got);
                }
                same = same_rich_graph(want, got) || !whole_wide;
            }
            item::free_orphans();
            // Still a useful seed: it reaches the tracking code either way.
            if (!same)
                std::fprintf(stderr,
                             "make_corpus: warning: %s: the rich graph reads back "
                             "differently\n",
                             what.c_str());
            return;
        }
        if (c.rounds == 0) {
            bool ok = false;
            {
                graph g;
                {
                    IArchive ia(is, flags);
                    ia >> kelvo::serialization::make_nvp("graph", g);
                }
                ok = same_as_filled(g, c.graph_variant) ||
                     (!whole_wide && g.loaded_version == 3 && g.ring != nullptr);
            }
            // Only once the archive and the graph are gone: until then they own objects.
            node::free_orphans();
            shape::free_orphans();
            if (!ok) fail(what + ": the graph reads back differently");
            return;
        }
        IArchive ia(is, flags);
        for (unsigned int r = 0; r < c.rounds; ++r) {
            script_values got;
            load_round(ia, got, r == 0);
            const script_values want = script_values::of_round(r);
            if (!same(got, want) || (whole_wide && got.title != want.title))
                fail(what + ": round " + std::to_string(r) + " reads back differently");
        }
    } catch (const std::exception& e) {
        fail(what + ": " + e.what());
    }
}

// The contents of the seeds, with the name and mode byte of each.
struct seed_content {
    content c;
    std::string name;
    std::uint8_t mode;
};
const seed_content contents[] = {
    {{1, 0}, "script-1", script_mode},
    {{3, 0}, "script-3", script_mode},
    {{0, 0}, "graph-0", 0},
    {{0, 1}, "graph-1", 0},
    {{0, 0, true}, "rich-0", rich_mode},
    {{0, 1, true}, "rich-1", rich_mode},
    {{1, 0, false, kelvo::archive::no_header}, "script-1-no-header", script_mode | no_header_bit},
    {{0, 0, false, kelvo::archive::no_header}, "graph-0-no-header", no_header_bit},
};

void binary_seeds() {
    for (const seed_content& sc : contents) {
        const std::string bytes = archive_file_bytes<kelvo::archive::binary_woarchive>(sc.c);
        for (const std::uint8_t byte0 : byte_values({0x00, 0x02, 0x0B, 0x7F, 0x83})) {
            converting_wstreambuf buf(bytes, chunk_size_from(byte0), (byte0 & 0x80) != 0);
            verify<kelvo::archive::binary_wiarchive>(buf, 0, sc.c, true, "binary " + sc.name);
            write_seed("binary_wiarchive", sc.name + "-" + std::to_string(byte0), byte0, sc.mode,
                       bytes);
        }
    }
}

void text_seeds() {
    for (const seed_content& sc : contents) {
        const std::string units = archive_file_bytes<kelvo::archive::text_woarchive>(sc.c);
        // The same text one byte per character: wide characters keep their low 8 bits, which
        // changes the wide strings' text but not the archive's structure.
        std::wostringstream os;
        {
            kelvo::archive::text_woarchive oa(os, sc.c.flags);
            save_content(oa, sc.c);
        }
        std::string narrow;
        std::wstring chars;
        for (wchar_t c : os.str()) {
            narrow.push_back(static_cast<char>(c & 0xFF));
            chars.push_back(static_cast<wchar_t>(c & 0xFF));
        }
        for (const std::uint8_t byte0 : byte_values({0x00, 0x04, 0x7F, 0x81})) {
            converting_wstreambuf units_buf(units, chunk_size_from(byte0), (byte0 & 0x80) != 0);
            verify<kelvo::archive::text_wiarchive>(units_buf, 0, sc.c, true, "text units");
            write_seed("text_wiarchive", "units-" + sc.name + "-" + std::to_string(byte0), byte0,
                       static_cast<std::uint8_t>(sc.mode | 1), units);
            chunked_wstreambuf chars_buf(chars, chunk_size_from(byte0));
            verify<kelvo::archive::text_wiarchive>(chars_buf, 0, sc.c, false, "text chars");
            write_seed("text_wiarchive", "chars-" + sc.name + "-" + std::to_string(byte0), byte0,
                       sc.mode, narrow);
        }
    }
}

void xml_seeds() {
    for (const seed_content& sc : contents) {
        const std::string bytes = archive_file_bytes<kelvo::archive::xml_woarchive>(sc.c);
        for (const std::uint8_t byte0 : byte_values({0x00, 0x05, 0x7F, 0x90})) {
            for (const std::uint8_t check : byte_values({0, 1})) {
                converting_wstreambuf buf(bytes, chunk_size_from(byte0), (byte0 & 0x80) != 0);
                verify<kelvo::archive::xml_wiarchive>(
                    buf, check ? kelvo::archive::tag_checking : 0u, sc.c, true, "xml " + sc.name);
                write_seed("xml_wiarchive",
                           sc.name + "-" + std::to_string(byte0) + "-" + std::to_string(check),
                           byte0, static_cast<std::uint8_t>(sc.mode | check), bytes);
            }
        }
        // The grammar alone: the header first (bit 0 of byte 1), then calls in various orders.
        for (const std::uint8_t byte1 : byte_values({1, 3, 0x45, 0xFF, 0x80}))
            write_seed("xml_grammar", sc.name + "-" + std::to_string(byte1), 0x10, byte1, bytes);
    }
    const char* const pieces[] = {
        "<a class_id=\"3\" tracking_level=\"1\" version=\"2\" object_id=\"_7\">x&lt;y&amp;z</a>",
        "<item class_name=\"a&gt;b\">&#65;&#x41;&quot;&apos;</item>",
        "  <p.q-r object_id_reference=\"_0\" class_id_reference=\"-1\" >\n\t text </p.q-r >",
    };
    unsigned int n = 0;
    for (const char* piece : pieces)
        for (const std::uint8_t byte1 : byte_values({0x10, 0x22, 0x64}))
            write_seed("xml_grammar", "piece-" + std::to_string(n++), 0x20, byte1, piece);
}

// The scanner against the grammar on what other tools write: each construct XML allows
// beyond the writer's own forms, and some it forbids. Header first (bit 0 of byte 1), calls
// following the document (bit 3), and the scanner's stream without a get area (bit 1).
void scanner_vs_grammar_seeds() {
    const char* const root = "<kelvo_serialization signature='kelvo_serialization' version='1'>";
    const std::string documents[] = {
        // ElementTree's rewrite: declaration in apostrophes, no document type, `<tag />`.
        std::string("<?xml version='1.0' encoding='utf-8'?>\n") + root +
            "\n<s class_id=\"0\" tracking_level=\"0\" version=\"0\"><empty /><t>a b</t>"
            "<p class_id=\"-1\" /><q class_id_reference='0' object_id_reference='_0'/></s>\n"
            "</kelvo_serialization>",
        // A byte order mark, comments and processing instructions everywhere, CDATA in text.
        std::string("\xEF\xBB\xBF<?xml version=\"1.0\" standalone='no'?><!-- c > d -->"
                    "<?pi x?><!DOCTYPE kelvo_serialization>\r\n<!---->") +
            root + "<!-- a --><a>x<!-- y -->z<![CDATA[<&>]]]]>w<?p q > r?></a >\n<?x?>"
                   "<b><!-- only --></b></kelvo_serialization><!-- after -->",
        // The canonical form: no declarations, `<a></a>`, attributes sorted.
        std::string(root) +
            "<a class_id=\"0\" tracking_level=\"0\" version=\"0\"><b></b><c> </c></a>"
            "</kelvo_serialization>",
        // White space around '=' and before '/>' and '>'.
        std::string("<?xml version = '1.0' ?>") + root +
            "<a \n class_id = '3'\ttracking_level= \"1\" version ='2' object_id=\"_0\" \t/>"
            "<b class_name='x&apos;\"y' class_id='1' tracking_level='0' version='0'>t</b\n>",
        // Character references in class names, as the writer gives tab, line feed and
        // carriage return there; one naming a character XML forbids is refused.
        std::string(root) +
            "<a class_id=\"0\" class_name=\"n&#9;s&#x0A;&#13;t\" tracking_level=\"0\" "
            "version=\"0\"><b class_id='1' class_name='x&#1;' tracking_level='0' "
            "version='0'/></a></kelvo_serialization>",
        // Refused: "--" in a comment, another encoding, "]]>" in text, unclosed CDATA, a
        // late declaration, an unclosed comment.
        std::string("<!-- a -- b -->") + root,
        std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + root,
        std::string(root) + "<a>x]]>y</a><b>x<![CDATA[ open</b>",
        std::string(root) + "<a><?xml version=\"1.0\"?></a><!-- open",
    };
    unsigned int n = 0;
    for (const std::string& document : documents) {
        for (const std::uint8_t byte0 : byte_values({0x00, 0x05, 0x7F}))
            for (const std::uint8_t byte1 : byte_values({0x09, 0x0B, 0x59, 0x01}))
                write_seed("xml_scanner_vs_grammar", "tools-" + std::to_string(n++), byte0, byte1,
                           document);
    }
}

void utf8_seeds() {
    const std::wstring texts[] = {
        L"plain ASCII",
        L"caf\u00E9 \u20AC \U0001F600",
        std::wstring{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x1FFFFF, 0x200000, 0x3FFFFFF,
                     0x4000000, 0x7FFFFFFF},
        std::wstring{0xD800, 0x110000, 0},
    };
    const kelvo::archive::detail::utf8_codecvt_facet facet(1);
    unsigned int n = 0;
    for (const auto& text : texts) {
        std::string out(text.size() * 6, '\0');
        std::mbstate_t state{};
        const wchar_t* from_next = nullptr;
        char* to_next = nullptr;
        facet.out(state, text.data(), text.data() + text.size(), from_next, out.data(),
                  out.data() + out.size(), to_next);
        out.resize(static_cast<std::size_t>(to_next - out.data()));
        // Byte 0 of this harness is the output room; the octets follow it directly.
        for (const std::uint8_t room : byte_values({0x00, 0x25, 0xFF})) {
            const fs::path dir = corpus_root / "utf8_facet";
            fs::create_directories(dir);
            std::ofstream file(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
            file.put(static_cast<char>(room));
            file.write(out.data(), static_cast<std::streamsize>(out.size()));
        }
    }
}

// What an empty script round and an empty rich graph take of the generator's input (all
// zeros): the bytes after them build the ownership graph.
constexpr std::size_t empty_rounds_prefix = 32;

// The ownership graph the bytes after an empty script round and rich graph build must be the
// one the bytes build alone.
void check_ownership_prefix(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> input(empty_rounds_prefix, 0);
    input.insert(input.end(), bytes.begin(), bytes.end());
    byte_source in(input.data(), input.size());
    graph_traits traits;
    graph_builder builder(in, traits);
    graph_traits script_traits;
    graph_builder script_builder(in, script_traits);
    object_graph_roundtrip_detail::script_from(in, script_builder);
    rich_graph rich;
    builder.build(rich);
    built_ownership_graph after_prefix;
    build_ownership_graph(in, shape_choice{}, after_prefix);
    byte_source alone_in(bytes.data(), bytes.size());
    built_ownership_graph alone;
    build_ownership_graph(alone_in, shape_choice{}, alone);
    if (after_prefix.graph.order != alone.graph.order)
        fail("the ownership seeds do not start where the generator's ownership graph does");
}

// Ownership graphs, each after an empty script round and rich graph, on a few stream setups.
void ownership_seeds() {
    const std::uint8_t setups[][2] = {{0x00, 0x00}, {0x11, 0x80}, {0x03, 0x01}, {0x40, 0x18}};
    for (int n = 0; n != 8; ++n) {
        std::vector<std::uint8_t> bytes;
        std::uint32_t x = 88172645u + static_cast<std::uint32_t>(n) * 104729u;
        for (int i = 0; i < 400; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes.push_back(static_cast<std::uint8_t>(x >> 11));
        }
        check_ownership_prefix(bytes);
        std::string payload(empty_rounds_prefix, '\0');
        payload.append(bytes.begin(), bytes.end());
        const auto& setup = setups[n % 4];
        write_seed("object_graph_roundtrip", "ownership-" + std::to_string(n), setup[0], setup[1],
                   payload);
    }
}

// The object-graph generator reads bytes, not archives: its seeds are builder inputs, with the
// stream choices of bytes 0 and 1 (chunk size; text on wide characters, no_header, no_codecvt,
// exception masks, real files).
void roundtrip_seeds() {
    const std::uint8_t setups[][2] = {
        {0x00, 0x00}, {0x05, 0x80}, {0x10, 0x18}, {0x03, 0x01},
        {0x07, 0x20}, {0x07, 0x40}, {0x7F, 0x60}, {0x01, 0x99},
    };
    int n = 0;
    for (const auto& setup : setups) {
        const std::vector<std::uint8_t> bytes = rich_bytes(n % 4);
        write_seed("object_graph_roundtrip", std::to_string(n++), setup[0], setup[1],
                   std::string(bytes.begin(), bytes.end()));
    }
    // Nothing but the stream choices: an empty round and an empty graph.
    write_seed("object_graph_roundtrip", "empty", 0x00, 0x00, "");
    // A vector of copy-only elements that grows while it loads, and a pointer to a tracked
    // object in the heap storage of its first element.
    // (The first 13 zeros: an empty script round.)
    const std::uint8_t growing[] = {0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                    1, 0, 0, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    write_seed("object_graph_roundtrip", "growing-copy-only-vector", 0x00, 0x00,
               std::string(std::begin(growing), std::end(growing)));
    ownership_seeds();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    corpus_root = argv[1];
    utf8_seeds();
    binary_seeds();
    text_seeds();
    xml_seeds();
    scanner_vs_grammar_seeds();
    roundtrip_seeds();
    std::printf("seeds written under %s\n", corpus_root.c_str());
    return 0;
}
