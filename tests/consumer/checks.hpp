// The parts of the warning-free consumer, one translation unit each; every function returns
// what went wrong ("" when nothing did).
#ifndef KELVO_CONSUMER_CHECKS_HPP
#define KELVO_CONSUMER_CHECKS_HPP

#include <string>

namespace consumer {

std::string binary_values_round_trips();
std::string binary_objects_round_trips();
std::string text_values_round_trips();
std::string text_objects_round_trips();
std::string xml_values_round_trips();
std::string xml_objects_round_trips();
std::string facets_iterators_and_grammar();

}  // namespace consumer

#endif
