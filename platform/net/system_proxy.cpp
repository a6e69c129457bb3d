#include "platform/net/system_proxy.h"

#include <cstdlib>
#include <vector>

#include "platform/net/url.h"
#include "platform/registry/registry.h"
#include "platform/registry/system_proxy.h"
#include "platform/text/text.h"

namespace platform::net {
namespace {

constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string ReadString(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
    return {};
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS)
    return {};
  return platform::ToUtf8(text.data());
}

std::string EnvironmentBypass() {
  for (const char* name : {"no_proxy", "NO_PROXY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return {};
}

}  // namespace

SystemProxy ReadSystemProxy() {
  SystemProxy proxy;
  platform::RegKeyCloser key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, key.Receive()) !=
      ERROR_SUCCESS)
    return proxy;
  DWORD enable = 0;
  DWORD type = 0;
  DWORD size = sizeof enable;
  const bool enabled = RegQueryValueExW(key.Get(), L"ProxyEnable", nullptr, &type,
                                        reinterpret_cast<BYTE*>(&enable), &size) == ERROR_SUCCESS &&
                       type == REG_DWORD && enable != 0;
  if (enabled) proxy.server = ReadString(key.Get(), L"ProxyServer");
  proxy.enabled = !proxy.server.empty();

  // Settings that are the ones derived from http_proxy name no proxy of their own for https.
  const std::string derived = platform::ToUtf8(platform::registry::SystemProxyFromEnvironment());
  if (proxy.server == derived && enabled == !derived.empty())
    proxy.secureServer = platform::ToUtf8(platform::registry::SecureProxyFromEnvironment());

  if (proxy.enabled || !proxy.secureServer.empty()) {
    const std::string override = ReadString(key.Get(), L"ProxyOverride");
    proxy.bypass = override.empty() ? EnvironmentBypass() : NoProxyFromBypassList(override);
  }
  return proxy;
}

void UseSystemProxy(TransferRequest& request) {
  const SystemProxy proxy = ReadSystemProxy();
  const bool secure = IsSecureUrl(request.url);
  if (secure && !proxy.secureServer.empty()) {
    request.proxyUrl = ProxyUrlFromList(proxy.secureServer, secure);
  } else {
    request.proxyUrl = proxy.enabled ? ProxyUrlFromList(proxy.server, secure) : std::string{};
  }
  request.noProxy = proxy.bypass;
  request.proxyMode = request.proxyUrl.empty() ? ProxyMode::None : ProxyMode::Named;
}

}  // namespace platform::net
