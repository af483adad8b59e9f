// libFuzzer entry of the object-graph round-trip harness (harness_object_graph_roundtrip.hpp).

#include <cstddef>
#include <cstdint>

#include "harness_object_graph_roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelvo_fuzz::run_object_graph_roundtrip(data, size);
}
