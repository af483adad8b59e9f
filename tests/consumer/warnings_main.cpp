// Runs the round trips and the other parts of the warning-free consumer.
#include "checks.hpp"

#include <exception>
#include <iostream>
#include <string>

// Each part returns a description of what went wrong, and an empty string counts as success.
int main() {
    const struct {
        const char* name;
        std::string (*run)();
    } parts[] = {
        {"binary archives, values", consumer::binary_values_round_trips},
        {"binary archives, objects", consumer::binary_objects_round_trips},
        {"text archives, values", consumer::text_values_round_trips},
        {"text archives, objects", consumer::text_objects_round_trips},
        {"XML archives, values", consumer::xml_values_round_trips},
        {"XML archives, objects", consumer::xml_objects_round_trips},
        {"facets, iterators and the XML grammar", consumer::facets_iterators_and_grammar},
    };
    int failures = 0;
    for (const auto& part : parts) {
        std::string wrong;
        // An exception is turned into a failure text for its own part, so the remaining parts
        // still run and are reported.
        try {
            wrong = part.run();
        } catch (const std::exception& e) {
            wrong = std::string("threw: ") + e.what();
        }
        if (!wrong.empty()) {
            std::cerr << "warning-free consumer: " << part.name << ": " << wrong << '\n';
            ++failures;
        }
    }
    // Reduces the count to 0 or 1, because an exit status keeps just its low eight bits on POSIX
    // systems and 256 would read as success.
    return failures == 0 ? 0 : 1;
}
