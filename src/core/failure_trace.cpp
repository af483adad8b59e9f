/*
 * Builds the text that tells where in an archive a library exception arose. While the exception
 * unwinds, handlers call the trace_ functions, which find it through current_trace() and add
 * frames, a class and a problem; the first class and the first problem stay, so the innermost ones
 * win. Once the outermost operation is left, trace_position() adds the stream's position and
 * compose() joins the parts into the text that where() returns. The trace_ functions swallow their
 * own errors, so a lack of memory loses detail and not the exception.
 */
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <new>
#include <streambuf>

#include <kelvo/archive/detail/stream_at_start.hpp>

#include "failure_trace_impl.hpp"

namespace kelvo::archive {

exception_context::~exception_context() = default;

const char* exception_context::where() const noexcept {
    return trace_ != nullptr ? trace_->text.c_str() : "";
}

detail::failure_trace& exception_context::trace() {
    if (trace_ == nullptr) trace_ = std::make_shared<detail::failure_trace>();
    return *trace_;
}

}  // namespace kelvo::archive

namespace kelvo::archive::detail {

namespace {

// Paths deeper than this show their outer and inner ends, with the count of what lies between.
constexpr std::size_t shown_frames = 16;

void append_frame(std::string& out, const failure_trace::frame& f) {
    // An index follows its container without a dot, as in list[3].name.
    if (f.indexed) {
        out += '[';
        out += std::to_string(f.index);
        out += ']';
        return;
    }
    if (!out.empty()) out += '.';
    out += f.name;
}

std::string path_of(const std::vector<failure_trace::frame>& frames) {
    std::string path;
    const std::size_t n = frames.size();
    for (std::size_t k = 0; k != n; ++k) {
        // Outermost first: frames are recorded innermost first.
        if (n > 2 * shown_frames && k == shown_frames) {
            path += "...(" + std::to_string(n - 2 * shown_frames) + " more)";
            // With 40 frames the note says 8 more and k becomes 23, which the loop raises to 24,
            // so the last 16 frames follow.
            k = n - shown_frames - 1;
            continue;
        }
        append_frame(path, frames[n - 1 - k]);
    }
    return path;
}

void append_part(std::string& text, const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "; ";
    text += part;
}

}  // namespace

void failure_trace::compose() {
    std::string out = path_of(frames);
    if (!class_name.empty()) append_part(out, "class " + class_name);
    append_part(out, problem);
    if (position_unit != nullptr)
        append_part(out, std::string(position_unit) + ' ' + std::to_string(position));
    text = std::move(out);
}

failure_trace* current_trace() noexcept {
    try {
        // Rethrowing gives access to the exception object itself, so what is added to its trace
        // stays with it. With no exception being handled this would end the program.
        throw;
    } catch (exception_context& e) {
        try {
            return &e.trace();
        } catch (...) {
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

void trace_item(const char* name, const void* address) noexcept {
    failure_trace* t = current_trace();
    if (t == nullptr || name == nullptr) return;
    try {
        failure_trace::frame f;
        f.name = name;
        f.address = address;
        // An element is recorded by this name first; its index may follow through
        // trace_element_index().
        f.element = std::strcmp(name, "item") == 0;
        t->frames.push_back(std::move(f));
    } catch (...) {
    }
}

// Both this and trace_element_index() look at the newest frame, so the index must be set before an
// enclosing level adds its own frame.
const void* traced_element() noexcept {
    const failure_trace* t = current_trace();
    if (t == nullptr || t->frames.empty()) return nullptr;
    const failure_trace::frame& f = t->frames.back();
    return f.element && !f.indexed ? f.address : nullptr;
}

void trace_element_index(std::size_t index) noexcept {
    failure_trace* t = current_trace();
    if (t == nullptr || t->frames.empty()) return;
    failure_trace::frame& f = t->frames.back();
    if (!f.element || f.indexed) return;
    f.index = index;
    f.indexed = true;
}

std::string class_name_of(const kelvo::serialization::extended_type_info& type) {
    if (type.get_key() != nullptr && type.get_key()[0] != '\0') return type.get_key();
    const char* mangled = type.type().name();
    int status = 0;
    // __cxa_demangle() allocates with malloc(), hence free() as the deleter.
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable != nullptr ? readable.get() : mangled;
}

void trace_class_name(const char* name) noexcept {
    failure_trace* t = current_trace();
    if (t == nullptr || !t->class_name.empty()) return;
    try {
        t->class_name = name;
    } catch (...) {
    }
}

void trace_class_name(const std::type_info& type) noexcept {
    // No key is given, so class_name_of() falls back to the type's own name.
    const kelvo::serialization::extended_type_info probe(type, nullptr);
    trace_class(probe);
}

void trace_class(const kelvo::serialization::extended_type_info& type) noexcept {
    failure_trace* t = current_trace();
    if (t == nullptr || !t->class_name.empty()) return;
    try {
        t->class_name = class_name_of(type);
    } catch (...) {
    }
}

void trace_problem(const char* problem) noexcept {
    failure_trace* t = current_trace();
    if (t == nullptr || !t->problem.empty()) return;
    try {
        t->problem = problem;
    } catch (...) {
    }
}

void fail_with(archive_exception::exception_code code, const std::string& class_name,
               const std::string& problem) {
    archive_exception e(code);
    // If memory runs out, the exception is still thrown, with what was set so far.
    try {
        failure_trace& t = e.trace();
        t.class_name = class_name;
        t.problem = problem;
    } catch (const std::bad_alloc&) {
    }
    throw e;
}

void fail_with(archive_exception::exception_code code, const char* problem) {
    fail_with(code, std::string(), std::string(problem));
}

void fail_at_start(archive_exception::exception_code code, const char* where) {
    archive_exception e(code);
    try {
        // Set directly, so where() returns it without compose(), which would overwrite it.
        e.trace().text = where;
    } catch (const std::bad_alloc&) {
    }
    throw e;
}

namespace {

using wide_buffer = std::basic_streambuf<wchar_t>;
using traits = std::char_traits<wchar_t>;

constexpr auto failed_position = std::streamoff(-1);

std::streamoff position_of(wide_buffer& b, std::ios_base::openmode which) {
    return std::streamoff(b.pubseekoff(0, std::ios_base::cur, which));
}

// The line (from 1) of the character at `end`, found by reading again from the start. A buffer's
// position counts characters (string streams) or bytes of the encoded file (file streams): a
// character takes 1 to `widest` units, so each step reads as many characters as cannot pass
// the position, and the steps shrink towards it.
unsigned long long line_at(wide_buffer& b, std::streamoff end, int widest) {
    // 0 means that the buffer could not be rewound, as real lines count from 1.
    if (b.pubseekoff(0, std::ios_base::beg, std::ios_base::in) != std::streampos(0)) return 0;
    unsigned long long line = 1;
    for (;;) {
        const std::streamoff at = position_of(b, std::ios_base::in);
        if (at == failed_position || at >= end) return line;
        // With 100 units left and a widest character of 4, 25 characters are read, which take at
        // most 100 units; the minimum of 1 keeps the loop moving when fewer than 4 are left.
        const std::streamoff step = std::max<std::streamoff>(1, (end - at) / widest);
        for (std::streamoff i = 0; i != step; ++i) {
            const traits::int_type c = b.sbumpc();
            if (traits::eq_int_type(c, traits::eof())) return line;
            if (traits::to_char_type(c) == L'\n') ++line;
        }
    }
}

int widest_character(const std::basic_ios<wchar_t>& stream) {
    using codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;
    const std::locale loc = stream.getloc();
    if (!std::has_facet<codecvt>(loc)) return 1;
    // At least 1, since line_at() divides by it.
    return std::max(1, std::use_facet<codecvt>(loc).max_length());
}

}  // namespace

void trace_position(failure_trace& trace, std::basic_ios<wchar_t>* stream, bool input,
                    bool lines) noexcept {
    if (stream == nullptr) return;
    try {
        wide_buffer* b = stream->rdbuf();
        if (b == nullptr) return;
        const std::ios_base::openmode which = input ? std::ios_base::in : std::ios_base::out;
        // Kept as a streampos, whose conversion state a plain offset would lose; seeking back in
        // an encoded file may need it.
        const std::streampos here = b->pubseekoff(0, std::ios_base::cur, which);
        if (std::streamoff(here) == failed_position) return;
        if (!lines) {
            trace.position_unit = "offset";
            trace.position = static_cast<unsigned long long>(std::streamoff(here));
            return;
        }
        const unsigned long long line =
            line_at(*b, std::streamoff(here), widest_character(*stream));
        // Counting lines moved the buffer, so it goes back before the result is looked at, also
        // when no line was found.
        b->pubseekpos(here, std::ios_base::in);
        if (line == 0) return;
        trace.position_unit = "line";
        trace.position = line;
    } catch (...) {
    }
}

}  // namespace kelvo::archive::detail
