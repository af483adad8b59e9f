// libFuzzer entry of the binary_wiarchive harness (harness_binary_wiarchive.hpp).

#include <cstddef>
#include <cstdint>

#include "harness_binary_wiarchive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_binary_wiarchive(data, size);
}
