#ifndef KELVO_SERIALIZATION_CONTEXT_HPP
#define KELVO_SERIALIZATION_CONTEXT_HPP

#include <type_traits>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/basic_oarchive.hpp>

namespace kelvo::serialization {

// The object the application lent the archive with set_context, from inside a serialize,
// save or load function or a constructor hook: get_context<resource_manager>(ar). T must be
// the exact type lent (`const T` also reads an object lent non-const); anything else throws
// archive_exception: no_context when the archive holds none, context_type_mismatch for
// another type.
template <class T, class Archive>
T& get_context(Archive& ar) {
    if constexpr (std::is_base_of_v<archive::detail::basic_iarchive, Archive>) {
        return static_cast<const archive::detail::basic_iarchive&>(ar).context().template get<T>();
    } else {
        static_assert(std::is_base_of_v<archive::detail::basic_oarchive, Archive>,
                      "kelvo: get_context needs an archive");
        return static_cast<const archive::detail::basic_oarchive&>(ar).context().template get<T>();
    }
}

}  // namespace kelvo::serialization

#endif
