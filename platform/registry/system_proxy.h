// The system proxy of a Linux session, in the form of the "ProxyServer" value.
#pragma once

#include <string>
#include <string_view>

namespace platform::registry {

// "http://user:secret@proxy.example:3128/" -> "proxy.example:3128"; a proxy without a port gets
// 1080 (what curl assumes for the same variable); "" for an unusable text.
std::wstring ProxyServerFromUrl(std::string_view url);

// From http_proxy, else HTTP_PROXY; "" when neither names a proxy. This is what the derived
// "ProxyServer" holds: one host:port, the form its readers parse.
std::wstring SystemProxyFromEnvironment();

// From https_proxy, else HTTPS_PROXY, in the same form; "" when neither names a proxy. The
// network layer sends https URLs through it when the Internet Settings are the derived ones.
std::wstring SecureProxyFromEnvironment();

}  // namespace platform::registry
