#pragma once

// Which sanitizer a test program is built under, told the same way whether
// GCC (__SANITIZE_*__) or clang (__has_feature) compiles it.

#if defined(__SANITIZE_THREAD__)
#define ZV_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_TEST_UNDER_TSAN 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ZV_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_TEST_UNDER_ASAN 1
#endif
#endif
