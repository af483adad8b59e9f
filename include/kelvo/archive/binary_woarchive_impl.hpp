#ifndef KELVO_ARCHIVE_BINARY_WOARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_BINARY_WOARCHIVE_IMPL_HPP

#include <ostream>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_binary_oarchive.hpp>
#include <kelvo/archive/basic_binary_oprimitive.hpp>

namespace kelvo::archive {

// The wide binary output archive on any concrete class `Archive` derived from it: the
// primitive first (built first, destroyed last), then the format layer.
template <class Archive>
class binary_woarchive_impl : public basic_binary_oprimitive<Archive, std::wostream>,
                              public basic_binary_oarchive<Archive> {
public:
    using basic_binary_oarchive<Archive>::This;

    // Writes the whole header: signature and version, then sizes and byte-order probe.
    void init() {
        basic_binary_oarchive<Archive>::init();
        basic_binary_oprimitive<Archive, std::wostream>::init();
    }

protected:
    // `flags`: no_header suppresses the header, no_codecvt the pass-through facet; the whole
    // word goes to the core part.
    binary_woarchive_impl(std::wostream& os, unsigned int flags)
        : basic_binary_oprimitive<Archive, std::wostream>(os, (flags & no_codecvt) != 0),
          basic_binary_oarchive<Archive>(flags) {
        if ((flags & no_header) == 0) init();
    }
};

}  // namespace kelvo::archive

#endif
