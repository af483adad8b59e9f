#ifndef KELVO_ARCHIVE_DETAIL_POINTER_KIND_HPP
#define KELVO_ARCHIVE_DETAIL_POINTER_KIND_HPP

namespace kelvo::archive::detail {

// The kind of pointer a pointer is saved or loaded through, which decides what it may share:
// a raw pointer observes any object (and owns the object it creates until a smart pointer
// takes it over), a unique_ptr owns its object alone, the shared_ptrs of one object share one
// control block, and a weak_ptr shares that control block without owning: it never takes an
// object over.
enum class pointer_kind { raw, unique, shared, weak };

}  // namespace kelvo::archive::detail

#endif
