// Whether this build runs under AddressSanitizer, whose shadow memory rules out
// address-space limits and whose slowness rules out tests driven by timing.
#pragma once

namespace vintrax::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace vintrax::testing
