#ifndef KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_INTERFACE_OARCHIVE_HPP

#include <type_traits>
#include <utility>

#include <kelvo/archive/detail/basic_oarchive.hpp>
#include <kelvo/serialization/detail/save.hpp>

namespace kelvo::archive::detail {

template <class Archive, class = void>
struct marks_operations : std::false_type {};
template <class Archive>
struct marks_operations<Archive,
                        std::void_t<decltype(std::declval<Archive&>().begin_output_operation())>>
    : std::true_type {};

// Opens one operation of an archive that wants to know where its operations begin and end
// (to hand collected output to the stream, or to check the stream once per operation), and
// closes it: finish() on success, the destructor when an exception leaves.
template <class Archive>
class operation_scope {
public:
    explicit operation_scope(Archive& ar) noexcept : ar_(ar) { ar_.begin_output_operation(); }
    operation_scope(const operation_scope&) = delete;
    operation_scope& operator=(const operation_scope&) = delete;
    ~operation_scope() {
        if (open_) ar_.abandon_output_operation();
    }
    void finish() {
        open_ = false;
        ar_.end_output_operation();
    }

private:
    Archive& ar_;
    bool open_ = true;
};

// The face an output archive shows to application code: `oa << x`, `ar & x` and `ar(x, y)`
// save. It holds no data and no virtual functions; it reaches the concrete archive by a
// static downcast.
template <class Archive>
class interface_oarchive {
public:
    static constexpr bool is_saving = true;
    static constexpr bool is_loading = false;

    Archive* This() noexcept { return static_cast<Archive*>(this); }
    const Archive* This() const noexcept { return static_cast<const Archive*>(this); }

    template <class T>
    Archive& operator<<(const T& t) {
        return save_operation(t);
    }
    template <class T>
    Archive& operator&(const T& t) {
        return save_operation(t);
    }
    // ar(a, b, c) saves a, b and c in this order, as ar & a & b & c does.
    template <class T, class... Rest>
    Archive& operator()(const T& first, const Rest&... rest) {
        save_operation(first);
        (save_operation(rest), ...);
        return *This();
    }

protected:
    interface_oarchive() = default;

private:
    // A save made by application code begins a top-level operation; one made inside a
    // serialize function is part of the operation around it.
    template <class T>
    Archive& save_operation(const T& t) {
        if (static_cast<basic_oarchive&>(*This()).in_operation())
            kelvo::serialization::detail::save_item(*This(), t);
        else
            save_top_level(t);
        return *This();
    }
    // Once an exception has left a top-level save, every further save throws it again.
    template <class T>
    void save_top_level(const T& t) {
        basic_oarchive& core = *This();
        core.begin_operation();
        try {
            save_in_operation(t);
        } catch (...) {
            core.fail_operation();
            throw;
        }
        core.end_operation();
    }
    // One top-level save, inside the operation of an archive that marks its operations.
    template <class T>
    void save_in_operation(const T& t) {
        if constexpr (marks_operations<Archive>::value) {
            operation_scope<Archive> operation(*This());
            kelvo::serialization::detail::save_item(*This(), t);
            operation.finish();
        } else {
            kelvo::serialization::detail::save_item(*This(), t);
        }
    }
};

}  // namespace kelvo::archive::detail

#endif
