#ifndef KELVO_ARCHIVE_DETAIL_XML_DOCUMENT_END_HPP
#define KELVO_ARCHIVE_DETAIL_XML_DOCUMENT_END_HPP

#include <streambuf>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// Reads what follows the root element of a document to its end, from the stream buffer
// directly: true when that is nothing but white space, comments and processing instructions
// (XML 1.0's Misc), each complete and made of characters XML allows. It holds nothing but
// the last few characters, however long the input; a buffer that throws gives false.
KELVO_WSERIALIZATION_DECL bool only_misc_left(std::wstreambuf& buffer) noexcept;

}  // namespace kelvo::archive::detail

#endif
