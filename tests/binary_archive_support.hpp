#ifndef KELVO_TESTS_BINARY_ARCHIVE_SUPPORT_HPP
#define KELVO_TESTS_BINARY_ARCHIVE_SUPPORT_HPP

// Shared by the binary archive tests: a scratch file per test, its raw bytes, and literal
// byte strings written as lists of octets.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include <unistd.h>

namespace binary_test {

static_assert(sizeof(wchar_t) == 4 && sizeof(long) == 8 && sizeof(std::size_t) == 8,
              "the literal layouts below are those of 64-bit Linux");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the literal layouts are little-endian");

inline std::string octets(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

// The length prefix of a string item: a 64-bit size in native order.
inline std::string length_item(unsigned long long n) {
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += static_cast<char>((n >> (8 * i)) & 0xFF);
    return s;
}

// The header of an archive written with flags 0 by this library on this platform.
inline std::string header_bytes() {
    return length_item(19) + std::string("kelvo_serialization") + octets({0}) +  // signature
           octets({1, 0, 0, 0}) +                                                // version
           octets({4, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0}) +            // sizes
           octets({1, 0, 0, 0});                                                 // probe
}

class scratch_file : public ::testing::Test {
protected:
    std::filesystem::path path;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path = std::filesystem::temp_directory_path() /
               ("kelvo_" + name + "_" + std::to_string(::getpid()) + ".bin");
    }
    void TearDown() override { std::filesystem::remove(path); }

    std::string file_bytes() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write_bytes(const std::string& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

// Shows bytes as hex pairs, so that a failed comparison says where it differs.
inline std::string hex(const std::string& bytes) {
    std::string out;
    char pair[4];
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        std::snprintf(pair, sizeof pair, "%02X ", b);
        out += pair;
    }
    return out;
}

}  // namespace binary_test

#endif
