#ifndef KELVO_SERIALIZATION_BITSET_HPP
#define KELVO_SERIALIZATION_BITSET_HPP

#include <kelvo/config.hpp>

#include <bitset>
#include <cstddef>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// "size" (the number of bits, unsigned long long), then "bits": a narrow string of '0' and '1',
// the highest bit first (as to_string writes it). A bitset loads only from a stored size
// equal to its own (array_size_too_short otherwise); bits of another length or characters
// other than '0' and '1' are refused with stream_error.
template <std::size_t N>
struct value_serializer<std::bitset<N>> {
    template <class Archive>
    static void save(Archive& ar, const std::bitset<N>& b) {
        detail::save_named(ar, "size", static_cast<unsigned long long>(N));
        detail::save_named(ar, "bits", b.to_string());
    }
    template <class Archive>
    static void load(Archive& ar, std::bitset<N>& b) {
        unsigned long long size = 0;
        detail::load_named(ar, "size", size);
        if (size != N)
            throw archive::archive_exception(archive::archive_exception::array_size_too_short);
        std::string bits;
        detail::load_named(ar, "bits", bits);
        if (bits.size() != N || bits.find_first_not_of("01") != std::string::npos)
            throw archive::archive_exception(archive::archive_exception::stream_error);
        b = std::bitset<N>(bits);
    }
};

}  // namespace kelvo::serialization

#endif
