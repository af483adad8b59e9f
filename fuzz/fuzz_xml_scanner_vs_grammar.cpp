// libFuzzer entry of the xml_scanner_vs_grammar harness (harness_xml_scanner_vs_grammar.hpp).

#include <cstddef>
#include <cstdint>

#include "harness_xml_scanner_vs_grammar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_xml_scanner_vs_grammar(data, size);
}
