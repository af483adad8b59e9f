#ifndef KELVO_TESTS_LIMITED_SINK_HPP
#define KELVO_TESTS_LIMITED_SINK_HPP

#include <cstddef>
#include <streambuf>
#include <string>

namespace kelvo_test {

// A stream buffer without a put area that accepts `limit` units, then refuses every one.
class limited_sink : public std::wstreambuf {
public:
    explicit limited_sink(std::size_t limit) : limit_(limit) {}
    const std::wstring& accepted() const noexcept { return accepted_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (accepted_.size() == limit_) return traits_type::eof();
        accepted_.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    std::size_t limit_;
    std::wstring accepted_;
};

}  // namespace kelvo_test

#endif
