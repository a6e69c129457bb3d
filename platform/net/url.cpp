#include "platform/net/url.h"

#include <cwctype>
#include <vector>

#include "platform/net/net.h"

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

std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower;
}

}  // namespace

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
    } else if (entry.substr(0, equals) == wanted) {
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
    if (!hosts.empty()) hosts += ',';
    hosts += entry;
  }
  return hosts;
}

}  // namespace platform::net

BOOL AfxParseURL(LPCWSTR url, DWORD& serviceType, std::wstring& server, std::wstring& object,
                 INTERNET_PORT& port) {
  if (url == nullptr) return FALSE;
  std::wstring_view text(url);
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);

  const std::size_t schemeEnd = text.find(L"://");
  if (schemeEnd == std::wstring_view::npos || schemeEnd == 0) return FALSE;
  const std::wstring scheme = platform::net::Lower(text.substr(0, schemeEnd));
  DWORD service = AFX_INET_SERVICE_UNK;
  INTERNET_PORT defaultPort = INTERNET_DEFAULT_HTTP_PORT;
  if (scheme == L"http") {
    service = AFX_INET_SERVICE_HTTP;
  } else if (scheme == L"https") {
    service = AFX_INET_SERVICE_HTTPS;
    defaultPort = INTERNET_DEFAULT_HTTPS_PORT;
  } else if (scheme == L"ftp") {
    service = AFX_INET_SERVICE_FTP;
    defaultPort = 21;
  } else if (scheme == L"gopher") {
    service = AFX_INET_SERVICE_GOPHER;
    defaultPort = 70;
  } else if (scheme == L"file") {
    service = AFX_INET_SERVICE_FILE;
  } else {
    return FALSE;
  }

  std::wstring_view rest = text.substr(schemeEnd + 3);
  const std::size_t authorityEnd = rest.find_first_of(L"/?#");
  std::wstring_view authority = rest.substr(0, authorityEnd);
  std::wstring_view path =
      authorityEnd == std::wstring_view::npos ? std::wstring_view{} : rest.substr(authorityEnd);
  if (std::size_t fragment = path.find(L'#'); fragment != std::wstring_view::npos)
    path = path.substr(0, fragment);  // never sent to the server
  if (std::size_t at = authority.rfind(L'@'); at != std::wstring_view::npos)
    authority.remove_prefix(at + 1);

  std::wstring_view host;
  std::wstring_view portText;
  bool hasPort = false;
  if (authority.starts_with(L'[')) {
    const std::size_t close = authority.find(L']');
    if (close == std::wstring_view::npos) return FALSE;
    host = authority.substr(1, close - 1);
    std::wstring_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != L':') return FALSE;
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    const std::size_t colon = authority.find(L':');
    host = authority.substr(0, colon);
    if (colon != std::wstring_view::npos) {
      portText = authority.substr(colon + 1);
      hasPort = true;
    }
  }
  if (host.empty()) return FALSE;

  INTERNET_PORT parsedPort = defaultPort;
  if (hasPort && !portText.empty()) {
    unsigned long value = 0;
    for (wchar_t c : portText) {
      if (c < L'0' || c > L'9') return FALSE;
      value = value * 10 + static_cast<unsigned long>(c - L'0');
      if (value > 65535) return FALSE;
    }
    if (value == 0) return FALSE;
    parsedPort = static_cast<INTERNET_PORT>(value);
  }

  serviceType = service;
  server.assign(host);
  object = path.starts_with(L'/') ? std::wstring(path) : L"/" + std::wstring(path);
  port = parsedPort;
  return TRUE;
}
