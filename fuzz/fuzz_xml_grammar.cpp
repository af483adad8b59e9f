// libFuzzer entry of the xml_grammar harness (harness_xml_grammar.hpp).

#include <cstddef>
#include <cstdint>

#include "harness_xml_grammar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_xml_grammar(data, size);
}
