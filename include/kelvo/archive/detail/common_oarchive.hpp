#ifndef KELVO_ARCHIVE_DETAIL_COMMON_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_COMMON_OARCHIVE_HPP

#include <cstring>
#include <exception>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/basic_oarchive.hpp>
#include <kelvo/archive/detail/interface_oarchive.hpp>

namespace kelvo::archive::detail {

// The frame of every output archive: forwards each token slot of the core part to the concrete
// archive's save_override, resolved at compile time.
template <class Archive>
class common_oarchive : public basic_oarchive, public interface_oarchive<Archive> {
public:
    // Whether the archive needs every item it saves to carry a name (XML).
    static constexpr bool requires_names = false;
    // Whether contiguous arithmetic arrays go out as one raw block (binary).
    static constexpr bool bitwise_arrays = false;

    // Element boundaries of a named item; only the XML archive has something to do there.
    void save_start(const char*) { check_usable(); }
    void save_end(const char*) { check_usable(); }

    void vsave(version_type t) override {
        check_usable();
        this->This()->save_override(t, 0);
    }
    void vsave(object_id_type t) override {
        check_usable();
        this->This()->save_override(t, 0);
    }
    void vsave(object_reference_type t) override {
        check_usable();
        this->This()->save_override(t, 0);
    }
    void vsave(class_id_type t) override {
        check_usable();
        this->This()->save_override(t, 0);
    }
    void vsave(class_id_optional_type t) override {
        check_usable();
        this->This()->save_override(t, 0);
    }
    void vsave(class_id_reference_type t) override {
        check_usable();
        this->This()->save_override(t, 0);
    }
    // A class name longer than the readers take (class_name_type::max_length bytes) throws
    // archive_exception(class_name_too_long) before anything of it is written.
    void vsave(const class_name_type& t) override {
        check_usable();
        const char* const name = t;
        if (name != nullptr && std::strlen(name) > class_name_type::max_length)
            throw archive_exception(archive_exception::class_name_too_long);
        this->This()->save_override(t, 0);
    }
    void vsave(tracking_type t) override {
        check_usable();
        this->This()->save_override(t, 0);
    }

    // Finishes the archive: writes what completes its format (the XML root end tag), hands
    // everything to the stream buffer's destination (flushes) and gives the stream back its
    // own configuration. Throws archive_exception(stream_error) if any write failed, and the
    // exception that ended the archive earlier if one did (the stream is released all the
    // same). Afterwards every operation of the archive, close() included, throws
    // archive_exception(archive_closed), and the destructor does nothing more.
    void close() {
        const std::exception_ptr earlier = this->begin_close();
        if (earlier != nullptr) {
            this->This()->release_stream();
            std::rethrow_exception(earlier);
        }
        this->This()->finish_output();
    }

protected:
    explicit common_oarchive(unsigned int flags = 0) : basic_oarchive(flags) {}
};

}  // namespace kelvo::archive::detail

#endif
