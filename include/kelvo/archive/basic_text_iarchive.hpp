#ifndef KELVO_ARCHIVE_BASIC_TEXT_IARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_TEXT_IARCHIVE_HPP

#include <kelvo/config.hpp>

#include <istream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_text_iprimitive.hpp>
#include <kelvo/archive/detail/common_iarchive.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

template <class Archive>
class text_wiarchive_impl;

// The format base of the text input archive: reads the header and each bookkeeping token.
// It does not track separators: a number is read after the white space before it, and must
// end at a space, a line feed or the end of the input (see end_numbers_at_separators).
template <class Archive>
class KELVO_WSERIALIZATION_DECL basic_text_iarchive : public detail::common_iarchive<Archive> {
public:
    void load_override(version_type& t, int);
    void load_override(object_id_type& t, int);
    void load_override(class_id_type& t, int);
    // The text format never stores optional class ids: nothing is read.
    void load_override(class_id_optional_type&, int) {}
    // Reads a class name of at most class_name_type::max_length characters into the caller's
    // buffer and terminates it; a longer stored name throws
    // archive_exception(class_name_too_long) and leaves the buffer untouched.
    void load_override(class_name_type& t, int);
    void load_override(tracking_type& t, int);

    // Reads and checks the header: throws archive_exception(invalid_signature) for another
    // signature (or a stream that does not start with one) and
    // archive_exception(unsupported_version) for a version newer than this library's, after
    // handing the stored version to the core part. The constructor calls it unless the
    // archive was built with no_header.
    void init();

protected:
    explicit basic_text_iarchive(unsigned int flags) : detail::common_iarchive<Archive>(flags) {}

private:
    // The implementation layer, reached without the concrete class: the header is handled
    // in that layer's constructor, before the concrete archive exists.
    text_wiarchive_impl<Archive>& impl() {
        return static_cast<text_wiarchive_impl<Archive>&>(*this);
    }
    basic_text_iprimitive<std::wistream>& primitive() { return impl(); }
};

}  // namespace kelvo::archive

#endif
