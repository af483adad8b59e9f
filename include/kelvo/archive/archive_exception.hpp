#ifndef KELVO_ARCHIVE_ARCHIVE_EXCEPTION_HPP
#define KELVO_ARCHIVE_ARCHIVE_EXCEPTION_HPP

#include <kelvo/config.hpp>

#include <exception>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/exception_context.hpp>

namespace kelvo::archive {

// The error every archive reports: a code an application can branch on, a fixed message, and
// where() it happened (exception_context).
class KELVO_SERIALIZATION_DECL archive_exception : public virtual std::exception,
                                                   public exception_context {
public:
    enum exception_code : int {
        uninitialized_exception,
        unknown_derived_exception,
        unregistered_class,
        invalid_signature,
        unsupported_version,
        pointer_conflict,
        incompatible_native_format,
        array_size_too_short,
        stream_error,
        class_name_too_long,
        unregistered_void_cast,
        // 11 to 15 are not used (their message is "programming error").
        // With integrity_check: the reader's close() found a checksum that does not match, or
        // none.
        integrity_check_failed = 16,
        // Any use of an archive after its close().
        archive_closed = 17,
        // get_context on an archive that was lent no object (set_context).
        no_context = 18,
        // get_context for a type other than the one of the object lent.
        context_type_mismatch = 19
    };

    explicit archive_exception(exception_code c) noexcept : code(c) {}
    ~archive_exception() override;

    // The message of the code; a static string, never throws or allocates.
    const char* what() const noexcept override;

    exception_code code;
};

}  // namespace kelvo::archive

#endif
