#ifndef KELVO_QUIRA_CHSET_P_HPP
#define KELVO_QUIRA_CHSET_P_HPP

#include <kelvo/config.hpp>

#include <kelvo/quira/chset.hpp>

namespace kelvo::quira {

// The character set a pattern describes: "A-Za-z_" and the like.
template <typename CharT>
chset<CharT> chset_p(const CharT* pattern) {
    return chset<CharT>(pattern);
}

// The character set holding one value.
template <typename CharT>
chset<CharT> chset_p(CharT v) {
    return chset<CharT>(v);
}

}  // namespace kelvo::quira

#endif
