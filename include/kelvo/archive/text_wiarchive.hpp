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
class KELVO_WSERIALIZATION_DECL text_wiarchive : public text_wiarchive_impl<text_wiarchive>
#ifdef KELVO_DOXYGEN
    , public input_archive_members<text_wiarchive>
#endif
{
public:
    // The caller keeps `is` alive longer than the archive; see archive_flags for `flags`.
    explicit text_wiarchive(std::wistream& is, unsigned int flags = 0)
        : text_wiarchive_impl<text_wiarchive>(is, flags) {}
    ~text_wiarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only; the members all archives share: archive_members.hpp
    // Reads into `address` the base64 block of `count` bytes save_binary() wrote; a character
    // outside the alphabet throws iterators::dataflow_exception(not_base64_character).
    void load_binary(void* address, std::size_t count);
#endif
};

}  // namespace kelvo::archive

#endif
