#ifndef KELVO_ARCHIVE_BINARY_WIARCHIVE_HPP
#define KELVO_ARCHIVE_BINARY_WIARCHIVE_HPP

#include <kelvo/config.hpp>

#include <istream>

#include <kelvo/archive/binary_wiarchive_impl.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

class binary_wiarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_iarchive<binary_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_binary_iarchive<binary_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL
    basic_binary_iprimitive<binary_wiarchive, std::wistream>;
extern template class KELVO_WSERIALIZATION_DECL binary_wiarchive_impl<binary_wiarchive>;

// Reads what binary_woarchive wrote. Construction reads and checks the header (unless
// `flags` has no_header) and throws archive_exception when it does not match this platform.
class KELVO_WSERIALIZATION_DECL binary_wiarchive : public binary_wiarchive_impl<binary_wiarchive> {
public:
    // Installs the pass-through facet on `is` unless `flags` has no_codecvt. `is` must
    // outlive the archive.
    explicit binary_wiarchive(std::wistream& is, unsigned int flags = 0);
    ~binary_wiarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only: what application code calls, from the bases
    // False: a serialize function shared by both directions can test it with `if constexpr`.
    static constexpr bool is_saving = false;
    // True: this archive loads.
    static constexpr bool is_loading = true;
    // Loads `t`: from application code, one top-level operation; inside a serialize function,
    // part of the load around it. Returns the archive. Once an exception has left a top-level
    // load, every further operation throws it again.
    template <class T>
    binary_wiarchive& operator>>(T& t);
    // Loads the variable a named value made on the spot names: `ia >> make_nvp("x", x)`.
    template <class T>
    binary_wiarchive& operator>>(const kelvo::serialization::nvp<T>& t);
    // Loads `t`, as operator>> does: the spelling a serialize function shared with saving uses.
    template <class T>
    binary_wiarchive& operator&(T& t);
    // Loads the variable a named value made on the spot names, as operator>> does.
    template <class T>
    binary_wiarchive& operator&(const kelvo::serialization::nvp<T>& t);
    // Loads `first`, then each of `rest`, in this order, as `ar & first & ...` does; each is a
    // variable or a named value, never a temporary (refused at compile time).
    template <class T, class... Rest>
    binary_wiarchive& operator()(T&& first, Rest&&... rest);
    // Reads into `address` the raw block of `count` bytes save_binary() wrote.
    void load_binary(void* address, std::size_t count);
    // Finishes the archive: checks that the input ends as the format requires and gives the
    // stream back its own configuration. Throws if the input does not end so, and the
    // exception that ended the archive earlier if one did; afterwards every operation throws
    // archive_exception(archive_closed).
    void close();
    // The version of the library that wrote the archive, from its header (this library's
    // own without a header): what a serialize function tests to read older layouts.
    unsigned int get_library_version() const noexcept;
    // The flags given to the constructor (see archive_flags).
    unsigned int get_flags() const noexcept;
    // Bounds how deep class objects, pointers and containers may nest; a deeper level throws
    // archive_exception(stream_error). The default is 1 000 000 levels.
    void set_depth_limit(unsigned int limit) noexcept;
    // The bound set_depth_limit() set (1 000 000 if none was set).
    unsigned int depth_limit() const noexcept;
    // Lends `object` to the serialize functions and constructor hooks the archive runs, which
    // reach it with kelvo::serialization::get_context<T>(ar). The archive does not own it; it
    // must outlive the archive's use of it.
    template <class T>
    void set_context(T* object) noexcept;
    // Takes the lent object back.
    void set_context(std::nullptr_t) noexcept;
#endif
};

}  // namespace kelvo::archive

#endif
