#ifndef KELVO_ARCHIVE_DETAIL_SANITIZERS_HPP
#define KELVO_ARCHIVE_DETAIL_SANITIZERS_HPP

// Whether this translation unit is built with AddressSanitizer or ThreadSanitizer: GCC defines
// a macro, clang answers __has_feature. KELVO_ADDRESS_SANITIZER and KELVO_THREAD_SANITIZER are
// defined (to 1) when they are.

#if defined(__SANITIZE_ADDRESS__)
#define KELVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KELVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVO_THREAD_SANITIZER 1
#endif
#endif

namespace kelvo::archive::detail {

#if defined(KELVO_ADDRESS_SANITIZER)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif

}  // namespace kelvo::archive::detail

#endif
