#ifndef KELVO_ARCHIVE_DETAIL_COMMON_IARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_COMMON_IARCHIVE_HPP

#include <exception>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/interface_iarchive.hpp>

namespace kelvo::archive::detail {

// The frame of every input archive: forwards each token slot of the core part to the concrete
// archive's load_override, resolved at compile time.
template <class Archive>
class common_iarchive : public basic_iarchive, public interface_iarchive<Archive> {
public:
    static constexpr bool requires_names = false;
    static constexpr bool bitwise_arrays = false;

    // Element boundaries of a named item; only the XML archive has something to do there.
    void load_start(const char*) { check_usable(); }
    void load_end(const char*) { check_usable(); }

    void vload(version_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(object_id_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(class_id_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(class_id_optional_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(class_name_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }
    void vload(tracking_type& t) override {
        check_usable();
        this->This()->load_override(t, 0);
    }

    // Finishes the archive: checks that the input ends as the format requires (see each
    // format's check_ending) and gives the stream back its own configuration. Throws if it
    // does not end so, and the exception that ended the archive earlier if one did (the
    // stream is released all the same). Afterwards every operation of the archive, close()
    // included, throws archive_exception(archive_closed), and the destructor does nothing
    // more.
    void close() {
        const std::exception_ptr earlier = this->begin_close();
        if (earlier != nullptr) {
            this->This()->release_stream();
            std::rethrow_exception(earlier);
        }
        try {
            this->This()->check_ending();
        } catch (...) {
            this->This()->release_stream();
            throw;
        }
        this->This()->release_stream();
    }

protected:
    explicit common_iarchive(unsigned int flags = 0) : basic_iarchive(flags) {}
};

}  // namespace kelvo::archive::detail

#endif
