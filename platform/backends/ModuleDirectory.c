// A shared library of its own, for one reason: the static libraries end up
// inside each program, wherever that lies, while this one stays where the
// package put it, so its own path leads to the modules installed with it.
#define _GNU_SOURCE
#include "ModuleDirectory.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

// Any address inside this library tells the loader which file it came from.
static const char anchor = 0;

__attribute__((visibility("default"))) size_t GleamModuleDirectory(char* buffer, size_t size) {
    Dl_info info;
    if (!dladdr(&anchor, &info) || !info.dli_fname || info.dli_fname[0] != '/') return 0;
    const char* slash = strrchr(info.dli_fname, '/');
    const int n = snprintf(buffer, size, "%.*s/gleamgauge", (int)(slash - info.dli_fname), info.dli_fname);
    return n > 0 && (size_t)n < size ? (size_t)n : 0;
}
