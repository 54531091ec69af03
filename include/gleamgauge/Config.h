#pragma once

// Internal: every public header includes this first, so that a program
// compiled below C++20 meets one plain line instead of errors from deep
// inside the headers.

#if defined(_MSVC_LANG) ? _MSVC_LANG < 202002L : __cplusplus < 202002L
#error "GleamGauge needs C++20 or later: compile with -std=c++20 (or /std:c++20)"
#endif
