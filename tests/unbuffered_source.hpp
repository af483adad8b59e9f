#ifndef KELVO_TESTS_UNBUFFERED_SOURCE_HPP
#define KELVO_TESTS_UNBUFFERED_SOURCE_HPP

#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>

namespace kelvo_test {

// A stream buffer without a get area and without put-back: every character goes through
// underflow and uflow, as an unbuffered device gives it.
class unbuffered_source : public std::wstreambuf {
public:
    explicit unbuffered_source(std::wstring text) : text_(std::move(text)) {}

protected:
    int_type underflow() override {
        return at_ < text_.size() ? traits_type::to_int_type(text_[at_]) : traits_type::eof();
    }
    int_type uflow() override {
        return at_ < text_.size() ? traits_type::to_int_type(text_[at_++]) : traits_type::eof();
    }

private:
    std::wstring text_;
    std::size_t at_ = 0;
};

}  // namespace kelvo_test

#endif
