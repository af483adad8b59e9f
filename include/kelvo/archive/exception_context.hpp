#ifndef KELVO_ARCHIVE_EXCEPTION_CONTEXT_HPP
#define KELVO_ARCHIVE_EXCEPTION_CONTEXT_HPP

#include <kelvo/config.hpp>

#include <exception>
#include <memory>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

namespace detail {
class failure_trace;
}  // namespace detail

// What the library's exceptions tell beside their code and fixed message: where the error
// happened. Nothing is recorded while all goes well; the serialization layer fills the trace
// in as the exception unwinds through it, and writes the text when the exception leaves the
// archive's save or load. Copies share one trace, so copying stays cheap and never throws.
class KELVO_SERIALIZATION_DECL exception_context {
public:
    // The path of named items from the outermost one down to the failing one, built from the
    // names the application gave, with the indices of container elements
    // ("library.items[2].title"); the class involved (its exported key, or its type's name),
    // with what is wrong with it where that is known; and the position in the stream: the
    // stream buffer's position for the text and binary archives ("offset 120"), the line for
    // the XML reader ("line 14"). The parts are separated by "; ". Empty for an exception that
    // did not leave an archive's save or load (an archive's constructor, a primitive call).
    const char* where() const noexcept;

    // The trace of this exception, made on first use; used by the serialization layer.
    detail::failure_trace& trace();
    detail::failure_trace* existing_trace() const noexcept { return trace_.get(); }

protected:
    exception_context() noexcept = default;
    exception_context(const exception_context&) noexcept = default;
    exception_context& operator=(const exception_context&) noexcept = default;
    ~exception_context();

private:
    std::shared_ptr<detail::failure_trace> trace_;
};

// The library's context of any exception, for a handler of std::exception: where() of one of
// the library's exceptions, an empty string for any other exception. The text lives as long as
// the exception object.
inline const char* where_of(const std::exception& e) noexcept {
    const auto* const context = dynamic_cast<const exception_context*>(&e);
    return context != nullptr ? context->where() : "";
}

}  // namespace kelvo::archive

#endif
