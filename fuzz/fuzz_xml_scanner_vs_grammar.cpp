// libFuzzer entry of the xml_scanner_vs_grammar harness (harness_xml_scanner_vs_grammar.hpp).

#include <clocale>
#include <cstddef>
#include <cstdint>

#include "harness_xml_scanner_vs_grammar.hpp"

// Element names are compared as the archive compares them, converted through the C locale:
// under UTF-8 every name the grammar reads converts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_xml_scanner_vs_grammar(data, size);
}
