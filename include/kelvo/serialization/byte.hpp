#ifndef KELVO_SERIALIZATION_BYTE_HPP
#define KELVO_SERIALIZATION_BYTE_HPP

#include <kelvo/config.hpp>

// std::byte is a value every archive stores itself, as the enumeration it is: one unsigned
// int, refused above 255 on loading. A contiguous run of bytes (a C array, std::array,
// std::vector or std::valarray of std::byte) is one raw block on the binary archive and one
// "item" per byte on the others. Nothing more is needed than this header's includes.
#include <cstddef>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>

#endif
