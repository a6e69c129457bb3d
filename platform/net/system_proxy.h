// The system's preconfigured proxy: the current user's Internet Settings ("ProxyEnable",
// "ProxyServer", "ProxyOverride") as the registry stand-in shows them, which without values of
// its own derives them from http_proxy. Internal to platform/net.
#pragma once

#include <string>

#include "platform/net/transfer.h"

namespace platform::net {

struct SystemProxy {
  bool enabled = false;
  std::string server;  // "host:port" or a per-scheme list "http=host:port;https=host:port"
  std::string bypass;  // host names, comma-separated (ProxyOverride, else no_proxy)
};

SystemProxy ReadSystemProxy();

// Sets the request's proxy to what the system names for its URL: a named proxy or none.
void UseSystemProxy(TransferRequest& request);

}  // namespace platform::net
