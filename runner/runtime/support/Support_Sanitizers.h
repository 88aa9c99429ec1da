// Whether AddressSanitizer checks this build: GCC says so with a macro, clang only through its
// feature test, so code that must act apart under it (keep no freed blocks for reuse, poison the
// pools' free blocks) tests QN_ADDRESS_SANITIZER instead of either.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_ADDRESS_SANITIZER 1
#endif
#endif
