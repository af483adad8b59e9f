#ifndef KELVO_TESTS_XML_WIARCHIVE_SUPPORT_HPP
#define KELVO_TESTS_XML_WIARCHIVE_SUPPORT_HPP

// Helpers shared by the XML input archive tests: scratch files, the global C locale, and
// checks of the exact exception class and code.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace xml_test {

// A file in the temporary directory, removed when the object goes.
class scratch_file {
public:
    scratch_file() {
        static int counter = 0;
        path_ = ::testing::TempDir() + "kelvo_xml_wiarchive_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter++) + ".xml";
    }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    ~scratch_file() { std::remove(path_.c_str()); }

    const std::string& path() const { return path_; }

    void write_bytes(const std::string& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string read_bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Sets the global C locale for the lifetime of the object and puts the previous one back.
class global_c_locale {
public:
    explicit global_c_locale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    global_c_locale(const global_c_locale&) = delete;
    global_c_locale& operator=(const global_c_locale&) = delete;
    ~global_c_locale() { std::setlocale(LC_ALL, previous_.c_str()); }

    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// Which exception a failure must end in: the class, its code and its message.
enum class error_kind { none, archive, xml, dataflow };

struct expected_error {
    error_kind kind;
    int code;
    const char* message;
};

inline const expected_error no_error{error_kind::none, 0, ""};

inline expected_error archive_error(kelvo::archive::archive_exception::exception_code code,
                                    const char* message) {
    return {error_kind::archive, code, message};
}
inline expected_error xml_error(kelvo::archive::xml_archive_exception::exception_code code,
                                const char* message) {
    return {error_kind::xml, code, message};
}
inline expected_error dataflow_error(
    kelvo::archive::iterators::dataflow_exception::exception_code code, const char* message) {
    return {error_kind::dataflow, code, message};
}

inline const expected_error stream_error =
    archive_error(kelvo::archive::archive_exception::stream_error, "stream error");
inline const expected_error syntax_error = xml_error(
    kelvo::archive::xml_archive_exception::unrecognized_xml_syntax, "unrecognized XML syntax");

// Runs f and checks that it ends exactly as `expected` says.
template <class F>
void expect_outcome(const expected_error& expected, F&& f) {
    using kelvo::archive::archive_exception;
    using kelvo::archive::xml_archive_exception;
    using kelvo::archive::iterators::dataflow_exception;
    try {
        f();
        EXPECT_EQ(expected.kind, error_kind::none) << "no exception; expected " << expected.message;
    } catch (const xml_archive_exception& e) {
        EXPECT_EQ(expected.kind, error_kind::xml) << e.what();
        EXPECT_EQ(static_cast<int>(e.code), expected.code);
        EXPECT_STREQ(e.what(), expected.message);
    } catch (const archive_exception& e) {
        EXPECT_EQ(expected.kind, error_kind::archive) << e.what();
        EXPECT_EQ(static_cast<int>(e.code), expected.code);
        EXPECT_STREQ(e.what(), expected.message);
    } catch (const dataflow_exception& e) {
        EXPECT_EQ(expected.kind, error_kind::dataflow) << e.what();
        EXPECT_EQ(static_cast<int>(e.code), expected.code);
        EXPECT_STREQ(e.what(), expected.message);
    }
}

}  // namespace xml_test

#endif
