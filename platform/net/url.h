// URL texts that the handles build: the request URL and the proxy URL. Internal to platform/net.
#pragma once

#include <string>
#include <string_view>

#include "platform/types/win_types.h"

namespace platform::net {

// Whether `url`'s scheme is https, in any case of its letters ("https:", "HTTPS:", "Https:").
bool IsSecureUrl(std::string_view url);

// "http[s]://host:port/object" with the object's spaces, controls and non-ASCII bytes
// percent-encoded. An IPv6 host gets its brackets; an object without a leading "/" gets one.
std::string BuildRequestUrl(bool secure, std::string_view host, WORD port, std::string_view object);

// The proxy for a request out of a proxy list as InternetOpenW takes it: entries separated by
// ";" or blanks, each "host:port" (for every scheme) or "scheme=host:port". Returns
// "http://host:port" (port 80 when none is given), or "" when no entry applies.
std::string ProxyUrlFromList(std::string_view list, bool secure);

// A bypass list ("a.example;*.corp <local>") as a comma-separated list of host names, where
// ".corp" stands for every host in that domain.
std::string NoProxyFromBypassList(std::string_view list);

}  // namespace platform::net
