#ifndef KELVO_ARCHIVE_BASIC_TEXT_OARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_TEXT_OARCHIVE_HPP

#include <kelvo/config.hpp>

#include <ostream>
#include <string>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_text_oprimitive.hpp>
#include <kelvo/archive/detail/common_oarchive.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

template <class Archive>
class text_woarchive_impl;

// The format base of the text output archive: places the separators between items, writes
// the header and spells each bookkeeping token. Items are separated by one space; object ids
// and object references start a new line; a raw block ends its line.
template <class Archive>
class KELVO_WSERIALIZATION_DECL basic_text_oarchive : public detail::common_oarchive<Archive> {
public:
    // What must be written before the next item.
    enum separator : int {
        separator_none = 0,     // nothing: the next item starts right here
        separator_newline = 1,  // a line feed
        separator_space = 2     // one space
    };

    // Writes the pending separator; the one after it is a space.
    void newtoken() {
        switch (pending_separator) {
            case separator_newline:
                primitive().put(L'\n');
                pending_separator = separator_space;
                break;
            case separator_space:
                primitive().put(L' ');
                break;
            case separator_none:
                pending_separator = separator_space;
                break;
        }
    }
    // Makes the next item start a new line; writes nothing.
    void newline() noexcept { pending_separator = separator_newline; }

    void save_override(version_type t, int);
    void save_override(object_id_type t, int);
    void save_override(object_reference_type t, int);
    void save_override(class_id_type t, int);
    // The text format leaves optional class ids out.
    void save_override(class_id_optional_type, int) {}
    void save_override(class_id_reference_type t, int);
    void save_override(const class_name_type& t, int);
    void save_override(tracking_type t, int);

    // Writes the header: the signature as a narrow string item, then the library version.
    // The constructor calls it unless the archive was built with no_header.
    void init();

protected:
    explicit basic_text_oarchive(unsigned int flags)
        : detail::common_oarchive<Archive>(flags), pending_separator(separator_none) {}

    separator pending_separator;

private:
    // The implementation layer, reached without the concrete class: the header is handled
    // in that layer's constructor, before the concrete archive exists.
    text_woarchive_impl<Archive>& impl() {
        return static_cast<text_woarchive_impl<Archive>&>(*this);
    }
    basic_text_oprimitive<std::wostream>& primitive() { return impl(); }
};

}  // namespace kelvo::archive

#endif
