#pragma once

// Bytes the allocator has handed out and not got back, for tests that check
// that memory in use does not grow. Under AddressSanitizer the sanitizer's
// allocator keeps the count; otherwise glibc's statistics do.

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLEAM_TESTING_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GLEAM_TESTING_ASAN 1
#endif

#ifdef GLEAM_TESTING_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace gleam::testing {

inline int64_t AllocatedBytes() {
#ifdef GLEAM_TESTING_ASAN
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    return int64_t(mallinfo2().uordblks);
#endif
}

}  // namespace gleam::testing
