#ifndef KELVO_CONFIG_HPP
#define KELVO_CONFIG_HPP

// Every public header of the library includes this one first. The library is written in C++17:
// an older language mode stops here, at one line that says so, instead of failing in hundreds
// of places further on. (An #error would let the compiler go on into the rest of the headers;
// a header that cannot be found ends the compilation, so its name carries the message.)
#if !defined(__cplusplus) || __cplusplus < 201703L
#include "kelvo needs C++17 or later (-std=c++17)"
#endif

#endif
