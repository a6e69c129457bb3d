#include "platform/registry/system_proxy.h"

#include "platform/text/text.h"

#include <cstdlib>

namespace platform::registry {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool ValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    if (c == ' ' || c == '\t' || c == ';' || c == '=' || c == ',') return false;
  }
  return true;
}

}  // namespace

std::wstring ProxyServerFromUrl(std::string_view url) {
  std::string_view rest = Trim(url);
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials stay out of the value: the program asks for them itself.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);

  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return {};
    host = rest.substr(0, close + 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return {};
      port = after.substr(1);
    }
  } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (!ValidHost(host)) return {};
  if (port.empty()) port = "1080";
  if (!ValidPort(port)) return {};
  return FromUtf8(std::string(host) + ":" + std::string(port));
}

namespace {

// The first of the two variables that is set and not empty decides (curl itself reads only the
// lower-case http_proxy; the upper-case form is a common fall-back).
std::wstring ProxyServerFromVariable(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value && *value) return ProxyServerFromUrl(value);
  }
  return {};
}

}  // namespace

std::wstring SystemProxyFromEnvironment() {
  return ProxyServerFromVariable("http_proxy", "HTTP_PROXY");
}

std::wstring SecureProxyFromEnvironment() {
  return ProxyServerFromVariable("https_proxy", "HTTPS_PROXY");
}

}  // namespace platform::registry
