#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the directory of the package's modules (the SDL2 backend's) to
// `buffer`: gleamgauge/ beside the shared library that holds this function,
// in lib/ when installed and in the build tree alike. Returns its length, or
// 0 when the library's own path is not absolute (the loader found it through
// a relative search path) or does not fit in `size` bytes.
size_t GleamModuleDirectory(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
