#ifndef KELVO_SERIALIZATION_STRING_HPP
#define KELVO_SERIALIZATION_STRING_HPP

// std::string and std::wstring are values every archive stores itself (a length and the
// characters); nothing more is needed than this header's includes.
#include <string>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>

#endif
