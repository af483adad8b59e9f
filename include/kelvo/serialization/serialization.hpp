#ifndef KELVO_SERIALIZATION_SERIALIZATION_HPP
#define KELVO_SERIALIZATION_SERIALIZATION_HPP

#include <kelvo/config.hpp>

// Everything a serializable class needs, and the serializers of the whole standard library
// families this library supports. Include single family headers instead to compile less.
#include <kelvo/serialization/access.hpp>
#include <kelvo/serialization/array.hpp>
#include <kelvo/serialization/atomic.hpp>
#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/bitset.hpp>
#include <kelvo/serialization/byte.hpp>
#include <kelvo/serialization/chrono.hpp>
#include <kelvo/serialization/complex.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/context.hpp>
#include <kelvo/serialization/deque.hpp>
#include <kelvo/serialization/filesystem.hpp>
#include <kelvo/serialization/form.hpp>
#include <kelvo/serialization/forward_list.hpp>
#include <kelvo/serialization/list.hpp>
#include <kelvo/serialization/long_double.hpp>
#include <kelvo/serialization/map.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/optional.hpp>
#include <kelvo/serialization/queue.hpp>
#include <kelvo/serialization/set.hpp>
#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/stack.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/tracking.hpp>
#include <kelvo/serialization/tuple.hpp>
#include <kelvo/serialization/unique_ptr.hpp>
#include <kelvo/serialization/unordered_map.hpp>
#include <kelvo/serialization/unordered_set.hpp>
#include <kelvo/serialization/utility.hpp>
#include <kelvo/serialization/valarray.hpp>
#include <kelvo/serialization/variant.hpp>
#include <kelvo/serialization/vector.hpp>
#include <kelvo/serialization/version.hpp>
#include <kelvo/serialization/virtual_base_object.hpp>
#include <kelvo/serialization/weak_ptr.hpp>

#endif
