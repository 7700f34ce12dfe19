#pragma once

// The Fred partner layer's defaults for its TPI service, in one place for
// every class that talks to it. The service's subscription key is a setting
// whose default is the key supplied with the build; the default address lies
// under the reserved example domain, so a workstation without the partner's
// address configured never reaches a real service.
namespace FredPartnerDefaults {

inline constexpr const char *tpiSubscriptionKeyKey = "Integration/fredTpiSubscriptionKey";
inline constexpr const char *defaultTpiBaseUrl = "https://dvd-api.example.com/tpi";
inline constexpr const char *defaultTpiSubscriptionKey = "e4a91c07b53d62f8a0c7e19d4b28f635";

} // namespace FredPartnerDefaults
