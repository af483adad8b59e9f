// libFuzzer entry of the text_wiarchive harness (harness_text_wiarchive.hpp).

#include <cstddef>
#include <cstdint>

#include "harness_text_wiarchive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_text_wiarchive(data, size);
}
