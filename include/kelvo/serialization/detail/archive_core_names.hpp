#ifndef KELVO_SERIALIZATION_DETAIL_ARCHIVE_CORE_NAMES_HPP
#define KELVO_SERIALIZATION_DETAIL_ARCHIVE_CORE_NAMES_HPP

// The names of the archive core that the serialization layer's internals call unqualified.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/basic_oarchive.hpp>
#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>
#include <kelvo/archive/detail/basic_pointer_oserializer.hpp>
#include <kelvo/archive/detail/failure_trace.hpp>
#include <kelvo/archive/detail/object_deleter.hpp>
#include <kelvo/archive/detail/pointer_kind.hpp>
#include <kelvo/archive/detail/virtual_base_claims.hpp>

namespace kelvo::serialization::detail {

using kelvo::archive::archive_exception;
using kelvo::archive::detail::address_range;
using kelvo::archive::detail::basic_iarchive;
using kelvo::archive::detail::basic_oarchive;
using kelvo::archive::detail::basic_pointer_iserializer;
using kelvo::archive::detail::basic_pointer_oserializer;
using kelvo::archive::detail::element_fate;
using kelvo::archive::detail::load_mark;
using kelvo::archive::detail::object_deleter;
using kelvo::archive::detail::pointer_kind;
using kelvo::archive::detail::pointer_type;
using kelvo::archive::detail::site_ops;
using kelvo::archive::detail::trace_class;
using kelvo::archive::detail::trace_element_of;
using kelvo::archive::detail::trace_item;
using kelvo::archive::detail::virtual_base_claims;

}  // namespace kelvo::serialization::detail

#endif
