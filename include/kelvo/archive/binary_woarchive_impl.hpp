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
    // Builds the primitive (which installs the pass-through facet unless `flags` has
    // no_codecvt) and the core part, which keeps the whole `flags` word. The header is left
    // to the concrete class, which calls init() unless `flags` has no_header: init() reaches
    // the concrete class through This(), so it must wait until that class is being built.
    binary_woarchive_impl(std::wostream& os, unsigned int flags)
        : basic_binary_oprimitive<Archive, std::wostream>(os, (flags & no_codecvt) != 0),
          basic_binary_oarchive<Archive>(flags) {}
};

}  // namespace kelvo::archive

#endif
