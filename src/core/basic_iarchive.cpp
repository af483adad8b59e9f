// An input archive's core part as a whole: its construction and release, and the begin and
// end of each top-level load.
#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <cstddef>
#include <memory>
#include <vector>

#include "basic_iarchive_impl.hpp"

namespace kelvo::archive::detail {

basic_iarchive::basic_iarchive(unsigned int flags)
    : basic_archive_core(flags),
      library_version_(ARCHIVE_VERSION()),
      pimpl_(std::make_unique<basic_iarchive_impl>()) {}

// Objects that shared_ptr holders keep alive are released here, newest first, after the
// application took what it loaded.
basic_iarchive::~basic_iarchive() {
    auto& objects = pimpl_->objects;
    while (!objects.empty())
        objects.pop_back();
}

void basic_iarchive::begin_operation(const void* target, std::size_t size) {
    start_operation();
    basic_iarchive_impl& s = *pimpl_;
    s.operation_floor = s.objects.size();
    s.target_lo = address_of(target);
    s.target_hi = s.target_lo + size;
    nesting_.begin_operation();
}

void basic_iarchive::end_operation() noexcept {
    stop_operation();
    // What this operation loaded is the application's now. A large record of containers is let
    // go of, so that it does not stay with the archive; a small one is kept for the next one.
    basic_iarchive_impl& s = *pimpl_;
    constexpr std::size_t kept_capacity = 4096;
    if (s.records.capacity() > kept_capacity) std::vector<container_record>().swap(s.records);
    s.given.clear();
    s.records.clear();
}

void basic_iarchive::fail_operation() noexcept {
    pimpl_->release_failed();
    keep_failure(true);
}

}  // namespace kelvo::archive::detail
