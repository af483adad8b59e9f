#ifndef KELVO_SERIALIZATION_DETAIL_INLINING_HPP
#define KELVO_SERIALIZATION_DETAIL_INLINING_HPP

// KELVO_ALWAYS_INLINE marks a hot step that a measurement showed the optimiser would otherwise
// keep out of line, at a cost (see bench/RESULTS.md); it is no tool for the depth of nesting,
// which stack segments take care of.
#if defined(__GNUC__) || defined(__clang__)
#define KELVO_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KELVO_ALWAYS_INLINE inline
#endif

#endif
