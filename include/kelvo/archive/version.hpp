#ifndef KELVO_ARCHIVE_VERSION_HPP
#define KELVO_ARCHIVE_VERSION_HPP

#include <kelvo/config.hpp>

// The library's release version; CMake reads these three lines.
#define KELVO_WSERIALIZATION_VERSION_MAJOR 1
#define KELVO_WSERIALIZATION_VERSION_MINOR 0
#define KELVO_WSERIALIZATION_VERSION_PATCH 0

#endif
