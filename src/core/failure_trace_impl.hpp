#ifndef KELVO_SRC_CORE_FAILURE_TRACE_IMPL_HPP
#define KELVO_SRC_CORE_FAILURE_TRACE_IMPL_HPP

#include <cstddef>
#include <ios>
#include <string>
#include <typeinfo>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/failure_trace.hpp>

namespace kelvo::archive::detail {

// What an exception has gathered on its way out of an archive's save or load.
class failure_trace {
public:
    struct frame {
        std::string name;
        const void* address = nullptr;
        std::size_t index = 0;
        bool element = false;  // a container element: shown as its index once known
        bool indexed = false;
    };

    std::vector<frame> frames;  // innermost first
    std::string class_name;
    std::string problem;  // what is wrong, where the layer knows more than the code says
    const char* position_unit = nullptr;  // "offset" or "line", or null if unknown
    unsigned long long position = 0;
    std::string text;  // what where() returns, written once the exception leaves the archive

    void compose();
};

// The trace of the exception being handled if it is one of the library's, or null (also when
// the trace cannot be made). Call only from a handler.
failure_trace* current_trace() noexcept;

// Names the class involved, unless one is named already. Call only from a handler.
void trace_class_name(const char* name) noexcept;
void trace_class_name(const std::type_info& type) noexcept;

// Says what is wrong, unless something more precise was said already. Call only from a handler.
void trace_problem(const char* problem) noexcept;

// The name the library shows for a class: its exported key, or its type's name.
std::string class_name_of(const kelvo::serialization::extended_type_info& type);

// Throws `code` with the class and the problem already in its trace.
[[noreturn]] void fail_with(archive_exception::exception_code code, const std::string& class_name,
                            const std::string& problem);
[[noreturn]] void fail_with(archive_exception::exception_code code, const char* problem);

// Where the stream of an archive stands, for the trace of an exception that leaves it: the
// stream buffer's position, or for the XML reader the line the position lies on. Leaves the
// buffer where it was. Unknown for a buffer that cannot tell its position.
void trace_position(failure_trace& trace, std::basic_ios<wchar_t>* stream, bool input,
                    bool lines) noexcept;

}  // namespace kelvo::archive::detail

#endif
