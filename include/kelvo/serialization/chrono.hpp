#ifndef KELVO_SERIALIZATION_CHRONO_HPP
#define KELVO_SERIALIZATION_CHRONO_HPP

#include <kelvo/config.hpp>

#include <chrono>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// "num" and "den" (the tick period as a fraction of a second, long long), then "count" (the
// tick count as Rep). A duration loads only from a stored period equal to its own, so that
// milliseconds never load as seconds (stream_error otherwise).
template <class Rep, class Period>
struct value_serializer<std::chrono::duration<Rep, Period>> {
    template <class Archive>
    static void save(Archive& ar, const std::chrono::duration<Rep, Period>& d) {
        detail::save_named(ar, "num", static_cast<long long>(Period::num));
        detail::save_named(ar, "den", static_cast<long long>(Period::den));
        detail::save_named(ar, "count", d.count());
    }
    template <class Archive>
    static void load(Archive& ar, std::chrono::duration<Rep, Period>& d) {
        long long num = 0;
        long long den = 0;
        detail::load_named(ar, "num", num);
        detail::load_named(ar, "den", den);
        if (num != Period::num || den != Period::den)
            throw archive::archive_exception(archive::archive_exception::stream_error);
        Rep count{};
        detail::load_named(ar, "count", count);
        d = std::chrono::duration<Rep, Period>(count);
    }
};

// The layout of its duration since the clock's epoch. The clock itself is not stored: a time
// point means something only to a program that reads it with the clock it was taken from.
template <class Clock, class Duration>
struct value_serializer<std::chrono::time_point<Clock, Duration>> {
    template <class Archive>
    static void save(Archive& ar, const std::chrono::time_point<Clock, Duration>& t) {
        value_serializer<Duration>::save(ar, t.time_since_epoch());
    }
    template <class Archive>
    static void load(Archive& ar, std::chrono::time_point<Clock, Duration>& t) {
        Duration since_epoch{};
        value_serializer<Duration>::load(ar, since_epoch);
        t = std::chrono::time_point<Clock, Duration>(since_epoch);
    }
};

}  // namespace kelvo::serialization

#endif
