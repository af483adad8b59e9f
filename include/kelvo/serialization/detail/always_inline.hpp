#ifndef KELVO_SERIALIZATION_DETAIL_ALWAYS_INLINE_HPP
#define KELVO_SERIALIZATION_DETAIL_ALWAYS_INLINE_HPP

// Marks a function that only forwards to the next step of a save or load. A nested structure
// recurses through these steps once per level; merged into their callers, they add no frame
// of their own to the stack each level costs, in unoptimised builds too (GCC and clang honour
// the attribute at -O0).
#if defined(__GNUC__) || defined(__clang__)
#define KELVO_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KELVO_ALWAYS_INLINE inline
#endif

#endif
