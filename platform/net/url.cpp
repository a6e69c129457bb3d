#include "platform/net/url.h"

#include <cwctype>
#include <vector>

#include "platform/net/net.h"
#include "platform/text/text.h"

namespace platform::net {
namespace {

bool NeedsEscape(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
         c == '`' || c == '{' || c == '|' || c == '}';
}

std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find_first_of("; \t\r\n", start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

bool HasPort(std::string_view hostPort) {
  std::size_t bracket = hostPort.rfind(']');
  std::string_view tail = bracket == std::string_view::npos ? hostPort : hostPort.substr(bracket);
  return tail.find(':') != std::string_view::npos;
}

}  // namespace

bool IsSecureUrl(std::string_view url) {
  const std::size_t colon = url.find(':');
  return colon != std::string_view::npos && EqualsIgnoringAsciiCase(url.substr(0, colon), "https");
}

std::string BuildRequestUrl(bool secure, std::string_view host, WORD port, std::string_view object) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = secure ? "https://" : "http://";
  if (host.find(':') != std::string_view::npos) {
    url += '[';
    url += host;
    url += ']';
  } else {
    url += host;
  }
  url += ':';
  url += std::to_string(port);
  if (!object.starts_with('/')) url += '/';
  for (char ch : object) {
    auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    } else {
      url += ch;
    }
  }
  return url;
}

std::string ProxyUrlFromList(std::string_view list, bool secure) {
  const std::string_view wanted = secure ? "https" : "http";
  std::string_view chosen;
  for (std::string_view entry : SplitList(list)) {
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (chosen.empty()) chosen = entry;  // for every scheme, unless one names ours
    } else if (EqualsIgnoringAsciiCase(entry.substr(0, equals), wanted)) {
      chosen = entry.substr(equals + 1);
      break;
    }
  }
  if (chosen.empty()) return {};
  std::string url(chosen);
  if (url.find("://") == std::string::npos) url = "http://" + url;
  if (!HasPort(chosen)) url += ":80";
  return url;
}

std::string NoProxyFromBypassList(std::string_view list) {
  std::string hosts;
  for (std::string_view entry : SplitList(list)) {
    if (entry == "<local>") continue;  // no equivalent: only the names listed are bypassed
    // "*.corp" means every host in corp, which the transfer writes ".corp".
    if (entry.starts_with("*.")) entry.remove_prefix(1);
    if (!hosts.empty()) hosts += ',';
    hosts += entry;
  }
  return hosts;
}

}  // namespace platform::net

namespace {

struct Scheme {
  const wchar_t* name;
  DWORD service;
  INTERNET_PORT defaultPort;
};

constexpr Scheme kSchemes[] = {
    {L"http", AFX_INET_SERVICE_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {L"https", AFX_INET_SERVICE_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {L"ftp", AFX_INET_SERVICE_FTP, 21},
    {L"gopher", AFX_INET_SERVICE_GOPHER, 70},
    {L"file", AFX_INET_SERVICE_FILE, INTERNET_DEFAULT_HTTP_PORT},
};

const Scheme* FindScheme(std::wstring_view name) {
  for (const Scheme& scheme : kSchemes)
    if (platform::EqualsIgnoringAsciiCase(name, scheme.name)) return &scheme;
  return nullptr;
}

// "host", "host:port" or "[v6]:port" (user information already removed). An empty port text
// keeps the default.
bool SplitAuthority(std::wstring_view authority, std::wstring_view& host, INTERNET_PORT& port) {
  std::wstring_view portText;
  if (authority.starts_with(L'[')) {
    const std::size_t close = authority.find(L']');
    if (close == std::wstring_view::npos) return false;
    host = authority.substr(1, close - 1);
    const std::wstring_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != L':') return false;
    if (!after.empty()) portText = after.substr(1);
  } else {
    const std::size_t colon = authority.find(L':');
    host = authority.substr(0, colon);
    if (colon != std::wstring_view::npos) portText = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  if (portText.empty()) return true;
  unsigned long value = 0;
  for (wchar_t c : portText) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<unsigned long>(c - L'0');
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<INTERNET_PORT>(value);
  return true;
}

}  // namespace

BOOL AfxParseURL(LPCWSTR url, DWORD& serviceType, std::wstring& server, std::wstring& object,
                 INTERNET_PORT& port) {
  if (url == nullptr) return FALSE;
  std::wstring_view text(url);
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);

  const std::size_t schemeEnd = text.find(L"://");
  if (schemeEnd == std::wstring_view::npos) return FALSE;
  const Scheme* scheme = FindScheme(text.substr(0, schemeEnd));
  if (scheme == nullptr) return FALSE;

  const std::wstring_view rest = text.substr(schemeEnd + 3);
  const std::size_t authorityEnd = rest.find_first_of(L"/?#");
  std::wstring_view authority = rest.substr(0, authorityEnd);
  std::wstring_view path =
      authorityEnd == std::wstring_view::npos ? std::wstring_view{} : rest.substr(authorityEnd);
  path = path.substr(0, path.find(L'#'));  // a fragment is never sent to the server
  if (const std::size_t at = authority.rfind(L'@'); at != std::wstring_view::npos)
    authority.remove_prefix(at + 1);

  std::wstring_view host;
  INTERNET_PORT parsedPort = scheme->defaultPort;
  if (!SplitAuthority(authority, host, parsedPort)) return FALSE;

  serviceType = scheme->service;
  server.assign(host);
  object = path.starts_with(L'/') ? std::wstring(path) : L"/" + std::wstring(path);
  port = parsedPort;
  return TRUE;
}
