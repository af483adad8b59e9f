/*
 * Throws when elements that read nothing outgrow their allowance.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/load_budget.hpp>

#include "failure_trace_impl.hpp"

namespace kelvo::archive::detail {

void load_budget::refuse(std::size_t items_read) const {
    // This only picks the message: if the element count is within its allowance, storage is
    // blamed, so a limit must have been exceeded before the call.
    if (elements_ > allowance(free_elements, elements_per_item, items_read))
        fail_with(archive_exception::stream_error,
                  "more elements that read nothing than the input read so far allows");
    fail_with(archive_exception::stream_error,
              "more storage for elements that read nothing than the input read so far allows");
}

}  // namespace kelvo::archive::detail
