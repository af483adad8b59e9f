// libFuzzer entry of the xml_wiarchive harness (harness_xml_wiarchive.hpp).

#include <cstddef>
#include <cstdint>

#include "harness_xml_wiarchive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_xml_wiarchive(data, size);
}
