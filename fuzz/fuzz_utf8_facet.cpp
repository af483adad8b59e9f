// libFuzzer entry of the utf8_facet harness (harness_utf8_facet.hpp).

#include <cstddef>
#include <cstdint>

#include "harness_utf8_facet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_utf8_facet(data, size);
}
