#ifndef KELVO_ARCHIVE_TEXT_WOARCHIVE_HPP
#define KELVO_ARCHIVE_TEXT_WOARCHIVE_HPP

#include <kelvo/config.hpp>

#include <ostream>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/text_woarchive_impl.hpp>

namespace kelvo::archive {

class KELVO_WSERIALIZATION_DECL text_woarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_oarchive<text_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_text_oarchive<text_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL text_woarchive_impl<text_woarchive>;

// Writes an application's objects to a wide stream as space-separated decimal text.
class KELVO_WSERIALIZATION_DECL text_woarchive : public text_woarchive_impl<text_woarchive>
#ifdef KELVO_DOXYGEN
    , public output_archive_members<text_woarchive>
#endif
{
public:
    // The caller keeps `os` alive longer than the archive; see archive_flags for `flags`.
    explicit text_woarchive(std::wostream& os, unsigned int flags = 0)
        : text_woarchive_impl<text_woarchive>(os, flags) {}
    ~text_woarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only; the members all archives share: archive_members.hpp
    // Writes `count` bytes from `address` as a base64 block on a line of its own. The count
    // is not written: the load must know it.
    void save_binary(const void* address, std::size_t count);
#endif
};

}  // namespace kelvo::archive

#endif
