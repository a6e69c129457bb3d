// URLs and proxy lists from configuration and registry text: the URL parser, the request URL
// built from its parts, and the proxy and bypass lists must take any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/net.h"
#include "platform/net/url.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring url = platform::FromUtf8(bytes);

  DWORD service = 0;
  std::wstring server;
  std::wstring object;
  INTERNET_PORT port = 0;
  if (AfxParseURL(url.c_str(), service, server, object, port)) {
    if (server.empty() || object.empty() || object.front() != L'/' || port == 0) __builtin_trap();
    const std::string built = platform::net::BuildRequestUrl(
        port == INTERNET_DEFAULT_HTTPS_PORT, platform::ToUtf8(server), port, platform::ToUtf8(object));
    for (unsigned char c : built.substr(built.find('/', 8)))
      if (c <= 0x20 || c >= 0x7F) __builtin_trap();  // nothing unescaped goes on the wire
  }
  const std::string proxy = platform::net::ProxyUrlFromList(bytes, size % 2 == 0);
  if (!proxy.empty() && !proxy.starts_with("http://") && proxy.find("://") == std::string::npos)
    __builtin_trap();
  platform::net::NoProxyFromBypassList(bytes);
  return 0;
}
