// The system proxy of a Linux session, in the form of the "ProxyServer" value.
#pragma once

#include <string>
#include <string_view>

namespace platform::registry {

// "http://user:secret@proxy.example:3128/" -> "proxy.example:3128"; a proxy without a port gets
// 1080 (what curl assumes for the same variable); "" for an unusable text.
std::wstring ProxyServerFromUrl(std::string_view url);

// From http_proxy, else HTTP_PROXY; "" when neither names a proxy.
std::wstring SystemProxyFromEnvironment();

}  // namespace platform::registry
