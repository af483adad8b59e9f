#ifndef KELVO_ARCHIVE_DETAIL_BASIC_ARCHIVE_CORE_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_ARCHIVE_CORE_HPP

#include <cstddef>
#include <exception>
#include <ios>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/application_context.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/run_state.hpp>
#include <kelvo/archive/detail/virtual_base_claims.hpp>

namespace kelvo::archive::detail {

// What every archive keeps of itself, whichever way it runs: its flags, how its run stands
// (an operation under way, an exception that ended the run, the archive closed), the
// application's context and the virtual base parts claimed so far. The core part of each
// direction (basic_oarchive, basic_iarchive) is built on it.
class KELVO_SERIALIZATION_DECL basic_archive_core {
public:
    basic_archive_core(const basic_archive_core&) = delete;
    basic_archive_core& operator=(const basic_archive_core&) = delete;

    // The flags given to the constructor.
    unsigned int get_flags() const noexcept { return flags_; }

    // The stream the archive works on, for the position an exception reports; `lines`: as
    // a line number (XML reader) rather than the stream buffer's position.
    void note_stream(std::basic_ios<wchar_t>& stream, bool lines) noexcept {
        run_.note_stream(stream, lines);
    }

    // A top-level save or load (`oa << x`, `ia >> x`) runs between begin_operation and
    // end_operation; fail_operation, called from its handler, completes the trace of the
    // exception leaving it and keeps the exception: once one has left, begin_operation throws
    // it again, and the archive does nothing more.
    bool in_operation() const noexcept { return in_operation_; }
    bool failed() const noexcept { return failed_; }
    // Every public operation of a concrete archive begins here: once an exception has left a
    // top-level operation, it is thrown again.
    void check_usable() const {
        if (failed_) rethrow_failure();
    }
    // The first step of the archive's close(): a closed archive throws
    // archive_exception(archive_closed); otherwise the run ends here, every later operation
    // throws that exception, and the one that ended the run before (null if none) is
    // returned for close() to throw once it has released the stream.
    std::exception_ptr begin_close();
    bool closed() const noexcept { return closed_; }

    // The application's context: one object lent to the serialize functions and constructor
    // hooks the archive runs, which reach it with kelvo::serialization::get_context<T>(ar)
    // (kelvo/serialization/context.hpp). The archive does not own it; it must outlive the
    // archive's use of it. set_context(nullptr) takes it back.
    template <class T>
    void set_context(T* object) noexcept {
        context_.set(object);
    }
    void set_context(std::nullptr_t) noexcept { context_.clear(); }
    const application_context& context() const noexcept { return context_; }

    // The virtual base parts serialized so far in the objects being serialized; used by the
    // serialization layer (kelvo/serialization/virtual_base_object.hpp).
    virtual_base_claims& virtual_bases() noexcept { return virtual_bases_; }

protected:
    explicit basic_archive_core(unsigned int flags) noexcept : flags_(flags) {}
    ~basic_archive_core() = default;

    // The last step of the constructor of every archive implementation (the class that
    // derives from both its primitive and its format layer): unless the flags have no_header,
    // it writes, or reads and checks, the header through the implementation's init(), which
    // works through the implementation alone (the concrete archive derived from it does not
    // exist yet). An exception from it leaves the constructor as init() threw it, its trace
    // as it was (no position is added); the archive is marked failed on the way, so that
    // the parts destroyed after it see an archive that refuses further use.
    template <class Implementation>
    void begin_archive(Implementation& archive) {
        if ((flags_ & no_header) != 0) return;
        try {
            archive.init();
        } catch (...) {
            refuse_after_header();
            throw;
        }
    }

    // The parts of begin_operation, end_operation and fail_operation that are the same both
    // ways: refusing a failed archive and marking the operation under way; ending it; and
    // ending the run with the exception being handled, its trace completed with where the
    // stream stands (`input`: a reading archive's position).
    void start_operation() {
        check_usable();
        in_operation_ = true;
    }
    void stop_operation() noexcept { in_operation_ = false; }
    void keep_failure(bool input) noexcept;

private:
    [[noreturn]] void rethrow_failure() const;
    // Ends the run with the exception being handled, untraced.
    void refuse_after_header() noexcept;

    unsigned int flags_;
    bool in_operation_ = false;
    bool failed_ = false;
    bool closed_ = false;
    run_state run_;
    application_context context_;
    virtual_base_claims virtual_bases_;
};

}  // namespace kelvo::archive::detail

#endif
