#ifndef KELVO_SERIALIZATION_DETAIL_INLINING_HPP
#define KELVO_SERIALIZATION_DETAIL_INLINING_HPP

// A nested structure recurses through the steps of a save or load once per level, so the
// frames of those steps decide how many levels fit on a thread's stack.
//
// KELVO_ALWAYS_INLINE marks a step that only forwards to the next one: merged into its caller,
// it adds no frame of its own, in unoptimised builds too (GCC and clang honour the attribute
// at -O0). KELVO_NOINLINE marks the code around a top-level operation, which runs once per
// operation: kept out of line, it does not enlarge the frame of every nested item the
// optimiser merges it into.
#if defined(__GNUC__) || defined(__clang__)
#define KELVO_ALWAYS_INLINE inline __attribute__((always_inline))
#define KELVO_NOINLINE __attribute__((noinline))
#else
#define KELVO_ALWAYS_INLINE inline
#define KELVO_NOINLINE
#endif

#endif
