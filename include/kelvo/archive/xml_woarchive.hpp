#ifndef KELVO_ARCHIVE_XML_WOARCHIVE_HPP
#define KELVO_ARCHIVE_XML_WOARCHIVE_HPP

#include <kelvo/config.hpp>

#include <ostream>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/xml_woarchive_impl.hpp>

namespace kelvo::archive {

class xml_woarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_oarchive<xml_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_xml_oarchive<xml_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL xml_woarchive_impl<xml_woarchive>;

// Writes objects to a wide stream as one UTF-8 encoded XML document: an element per named
// item, the bookkeeping as attributes, values as element text.
class KELVO_WSERIALIZATION_DECL xml_woarchive : public xml_woarchive_impl<xml_woarchive> {
public:
    // Installs the UTF-8 facet on `os` unless `flags` has no_codecvt, and writes the header
    // unless it has no_header. `os` must outlive the archive.
    explicit xml_woarchive(std::wostream& os, unsigned int flags = 0);
    // Writes the root end tag if the header was written (at construction, or by init()) and
    // gives the stream its state back; never throws.
    ~xml_woarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only: what application code calls, from the bases
    // True: a serialize function shared by both directions can test it with `if constexpr`.
    static constexpr bool is_saving = true;
    // False: this archive saves.
    static constexpr bool is_loading = false;
    // Saves `t`: from application code, one top-level operation; inside a serialize function,
    // part of the save around it. Returns the archive. Once an exception has left a top-level
    // save, every further operation throws it again.
    template <class T>
    xml_woarchive& operator<<(const T& t);
    // Saves `t`, as operator<< does: the spelling a serialize function shared with loading uses.
    template <class T>
    xml_woarchive& operator&(const T& t);
    // Saves `first`, then each of `rest`, in this order, as `ar & first & ...` does.
    template <class T, class... Rest>
    xml_woarchive& operator()(const T& first, const Rest&... rest);
    // Writes `count` bytes from `address` as base64 text of the open element. The count is
    // not written: the load must know it.
    void save_binary(const void* address, std::size_t count);
    // Finishes the archive: writes the root end tag (if the header was written), hands
    // everything to the stream buffer's destination (flushes) and gives the stream back its
    // own configuration. Throws archive_exception(stream_error) if any write failed, and the
    // exception that ended the archive earlier if one did; afterwards every operation throws
    // archive_exception(archive_closed).
    void close();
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
