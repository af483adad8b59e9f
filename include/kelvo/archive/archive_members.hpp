#ifndef KELVO_ARCHIVE_ARCHIVE_MEMBERS_HPP
#define KELVO_ARCHIVE_ARCHIVE_MEMBERS_HPP

// For the reference only: compilers see nothing of this header. The members live in hidden
// bases of each archive; declaring them here, once, lets every archive's page show them with
// their documentation.
#ifdef KELVO_DOXYGEN

#include <cstddef>

namespace kelvo::archive {

// What application code calls on every archive `Archive`, whichever its direction.
template <class Archive>
class archive_members {
public:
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
};

// What application code calls on every output archive `Archive` (binary_woarchive,
// text_woarchive, xml_woarchive), besides its constructor and save_binary().
template <class Archive>
class output_archive_members : public archive_members<Archive> {
public:
    // True: a serialize function shared by both directions can test it with `if constexpr`.
    static constexpr bool is_saving = true;
    // False: this archive saves.
    static constexpr bool is_loading = false;
    // Saves `t`: from application code, one top-level operation; inside a serialize function,
    // part of the save around it. Returns the archive. Once an exception has left a top-level
    // save, every further operation throws it again.
    template <class T>
    Archive& operator<<(const T& t);
    // Saves `t`, as operator<< does: the spelling a serialize function shared with loading uses.
    template <class T>
    Archive& operator&(const T& t);
    // Saves `first`, then each of `rest`, in this order, as `ar & first & ...` does.
    template <class T, class... Rest>
    Archive& operator()(const T& first, const Rest&... rest);
    // Finishes the archive: writes what the format ends with (xml_woarchive: the root end tag,
    // if the header was written), hands everything to the stream buffer's destination
    // (flushes) and gives the stream back its own configuration. Throws
    // archive_exception(stream_error) if any write failed, and the exception that ended the
    // archive earlier if one did; afterwards every operation throws
    // archive_exception(archive_closed).
    void close();
};

// What application code calls on every input archive `Archive` (binary_wiarchive,
// text_wiarchive, xml_wiarchive), besides its constructor and load_binary().
template <class Archive>
class input_archive_members : public archive_members<Archive> {
public:
    // False: a serialize function shared by both directions can test it with `if constexpr`.
    static constexpr bool is_saving = false;
    // True: this archive loads.
    static constexpr bool is_loading = true;
    // Loads `t`: from application code, one top-level operation; inside a serialize function,
    // part of the load around it. Returns the archive. Once an exception has left a top-level
    // load, every further operation throws it again.
    template <class T>
    Archive& operator>>(T& t);
    // Loads the variable a named value made on the spot names: `ia >> make_nvp("x", x)`.
    template <class T>
    Archive& operator>>(const kelvo::serialization::nvp<T>& t);
    // Loads `t`, as operator>> does: the spelling a serialize function shared with saving uses.
    template <class T>
    Archive& operator&(T& t);
    // Loads the variable a named value made on the spot names, as operator>> does.
    template <class T>
    Archive& operator&(const kelvo::serialization::nvp<T>& t);
    // Loads `first`, then each of `rest`, in this order, as `ar & first & ...` does; each is a
    // variable or a named value, never a temporary (refused at compile time).
    template <class T, class... Rest>
    Archive& operator()(T&& first, Rest&&... rest);
    // Finishes the archive: checks that the input ends as the format requires and gives the
    // stream back its own configuration. Throws if the input does not end so, and the
    // exception that ended the archive earlier if one did; afterwards every operation throws
    // archive_exception(archive_closed).
    void close();
    // The version of the library that wrote the archive, from its header (this library's
    // own without a header): what a serialize function tests to read older layouts.
    unsigned int get_library_version() const noexcept;
};

}  // namespace kelvo::archive

#endif

#endif
