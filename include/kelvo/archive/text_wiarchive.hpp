#ifndef KELVO_ARCHIVE_TEXT_WIARCHIVE_HPP
#define KELVO_ARCHIVE_TEXT_WIARCHIVE_HPP

#include <kelvo/config.hpp>

#include <istream>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/text_wiarchive_impl.hpp>

namespace kelvo::archive {

class KELVO_WSERIALIZATION_DECL text_wiarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_iarchive<text_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_text_iarchive<text_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL text_wiarchive_impl<text_wiarchive>;

// Reads from a wide stream the objects a text_woarchive wrote.
class KELVO_WSERIALIZATION_DECL text_wiarchive : public text_wiarchive_impl<text_wiarchive> {
public:
    // The caller keeps `is` alive longer than the archive; see archive_flags for `flags`.
    explicit text_wiarchive(std::wistream& is, unsigned int flags = 0)
        : text_wiarchive_impl<text_wiarchive>(is, flags) {}
    ~text_wiarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only: what application code calls, from the bases
    // False: a serialize function shared by both directions can test it with `if constexpr`.
    static constexpr bool is_saving = false;
    // True: this archive loads.
    static constexpr bool is_loading = true;
    // Loads `t`: from application code, one top-level operation; inside a serialize function,
    // part of the load around it. Returns the archive. Once an exception has left a top-level
    // load, every further operation throws it again.
    template <class T>
    text_wiarchive& operator>>(T& t);
    // Loads the variable a named value made on the spot names: `ia >> make_nvp("x", x)`.
    template <class T>
    text_wiarchive& operator>>(const kelvo::serialization::nvp<T>& t);
    // Loads `t`, as operator>> does: the spelling a serialize function shared with saving uses.
    template <class T>
    text_wiarchive& operator&(T& t);
    // Loads the variable a named value made on the spot names, as operator>> does.
    template <class T>
    text_wiarchive& operator&(const kelvo::serialization::nvp<T>& t);
    // Loads `first`, then each of `rest`, in this order, as `ar & first & ...` does; each is a
    // variable or a named value, never a temporary (refused at compile time).
    template <class T, class... Rest>
    text_wiarchive& operator()(T&& first, Rest&&... rest);
    // Reads into `address` the base64 block of `count` bytes save_binary() wrote; a character
    // outside the alphabet throws iterators::dataflow_exception(not_base64_character).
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
