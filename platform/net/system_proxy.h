// The system's preconfigured proxy: the current user's Internet Settings ("ProxyEnable",
// "ProxyServer", "ProxyOverride") as the registry stand-in shows them. Where the hive sets none
// of its own, the registry derives them from http_proxy; https URLs then go through the proxy
// that https_proxy names, when it names one. Internal to platform/net.
#pragma once

#include <string>

#include "platform/net/transfer.h"

namespace platform::net {

struct SystemProxy {
  bool enabled = false;
  std::string server;        // "host:port" or a per-scheme list "http=host:port;https=host:port"
  std::string secureServer;  // "host:port" for https URLs, from https_proxy; "" when none
  std::string bypass;        // host names, comma-separated (ProxyOverride, else no_proxy)
};

SystemProxy ReadSystemProxy();

// Sets the request's proxy to what the system names for its URL: a named proxy or none.
void UseSystemProxy(TransferRequest& request);

}  // namespace platform::net
