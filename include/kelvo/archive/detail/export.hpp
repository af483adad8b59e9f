#ifndef KELVO_ARCHIVE_DETAIL_EXPORT_HPP
#define KELVO_ARCHIVE_DETAIL_EXPORT_HPP

// Both libraries are built with hidden visibility; these macros mark what they export.
// A static build defines KELVO_STATIC and exports nothing.
#if defined(KELVO_STATIC)
#define KELVO_SERIALIZATION_DECL
#define KELVO_WSERIALIZATION_DECL
#else
#define KELVO_SERIALIZATION_DECL __attribute__((visibility("default")))
#define KELVO_WSERIALIZATION_DECL __attribute__((visibility("default")))
#endif

#endif
