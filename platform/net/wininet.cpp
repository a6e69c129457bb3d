// The Internet, connection and request handles.
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/error/last_error.h"
#include "platform/net/errors.h"
#include "platform/net/net.h"
#include "platform/net/system_proxy.h"
#include "platform/net/transfer.h"
#include "platform/net/url.h"
#include "platform/text/text.h"

namespace {

using platform::net::Timeouts;
using platform::net::Transfer;
using platform::net::TransferRequest;

constexpr std::uint32_t kHandleTag = 0x54454E49;  // marks a live handle of ours
constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;

enum class Kind { Session, Connection, Request };

struct Handle {
  Handle(Kind k, Timeouts t) : kind(k), timeouts(t) {}
  virtual ~Handle() { tag = 0; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  std::uint32_t tag = kHandleTag;
  Kind kind;
  Timeouts timeouts;
};

struct SessionSettings {
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxyList;
  std::string bypassList;
};

struct ConnectionSettings {
  SessionSettings session;
  std::string server;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
  std::string proxyUser;
  std::string proxyPassword;
};

struct Session : Handle {
  Session(SessionSettings s, Timeouts t) : Handle(Kind::Session, t), settings(std::move(s)) {}
  SessionSettings settings;
};

struct Connection : Handle {
  Connection(ConnectionSettings s, Timeouts t) : Handle(Kind::Connection, t), settings(std::move(s)) {}
  ConnectionSettings settings;
};

struct Request : Handle {
  Request(ConnectionSettings c, Timeouts t) : Handle(Kind::Request, t), connection(std::move(c)) {}
  ConnectionSettings connection;
  std::string verb;
  std::string object;
  DWORD flags = 0;
  std::unique_ptr<Transfer> transfer;
};

std::string Utf8(LPCWSTR text) { return text == nullptr ? std::string{} : platform::ToUtf8(text); }

HINTERNET Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

Handle* AnyHandle(HINTERNET handle) {
  auto* base = static_cast<Handle*>(handle);
  if (base == nullptr || base->tag != kHandleTag) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return base;
}

template <class T>
T* HandleOf(HINTERNET handle, Kind kind) {
  Handle* base = AnyHandle(handle);
  if (base == nullptr) return nullptr;
  if (base->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return static_cast<T*>(base);
}

template <class T, class... Args>
HINTERNET Open(Args&&... args) {
  auto handle = std::make_unique<T>(std::forward<Args>(args)...);
  return static_cast<Handle*>(handle.release());
}

// Extra request headers: lines separated by CR LF.
std::vector<std::string> HeaderLines(LPCWSTR headers, DWORD length) {
  std::vector<std::string> lines;
  if (headers == nullptr) return lines;
  const std::size_t count =
      (length == 0 || length == static_cast<DWORD>(-1)) ? std::wcslen(headers) : length;
  const std::string text = platform::ToUtf8(std::wstring_view(headers, count));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TransferRequest RequestFor(const Request& request, LPCWSTR headers, DWORD headersLength,
                           const void* body, DWORD bodyLength) {
  const ConnectionSettings& connection = request.connection;
  const SessionSettings& session = connection.session;
  const bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;

  TransferRequest transfer;
  transfer.url = platform::net::BuildRequestUrl(secure, connection.server, connection.port,
                                                request.object);
  transfer.method = request.verb;
  transfer.headers = HeaderLines(headers, headersLength);
  if (request.flags & (INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE)) {
    transfer.headers.emplace_back("Pragma: no-cache");
    transfer.headers.emplace_back("Cache-Control: no-cache");
  }
  if (body != nullptr && bodyLength > 0)
    transfer.body.assign(static_cast<const char*>(body), bodyLength);
  transfer.userAgent = session.agent;
  switch (session.accessType) {
    case INTERNET_OPEN_TYPE_DIRECT:
      transfer.proxyMode = platform::net::ProxyMode::None;
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      transfer.proxyUrl = platform::net::ProxyUrlFromList(session.proxyList, secure);
      transfer.proxyMode = transfer.proxyUrl.empty() ? platform::net::ProxyMode::None
                                                     : platform::net::ProxyMode::Named;
      transfer.noProxy = platform::net::NoProxyFromBypassList(session.bypassList);
      break;
    default:
      platform::net::UseSystemProxy(transfer);
      break;
  }
  transfer.proxyUser = connection.proxyUser;
  transfer.proxyPassword = connection.proxyPassword;
  transfer.followRedirects = (request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  transfer.timeouts = request.timeouts;
  return transfer;
}

DWORD* TimeoutField(Timeouts& timeouts, DWORD option) {
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      return &timeouts.connectMs;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      return &timeouts.receiveMs;
    default:
      return nullptr;
  }
}

template <class Number>
BOOL CopyNumber(Number number, void* buffer, DWORD* bufferLength) {
  constexpr DWORD kSize = sizeof number;
  if (buffer == nullptr || *bufferLength < kSize) {
    *bufferLength = kSize;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, &number, kSize);
  *bufferLength = kSize;
  return TRUE;
}

BOOL QueryNumber(long long value, DWORD infoLevel, void* buffer, DWORD* bufferLength) {
  if (bufferLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER64)
    return CopyNumber(static_cast<std::uint64_t>(value), buffer, bufferLength);
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER)
    return CopyNumber(static_cast<DWORD>(value), buffer, bufferLength);
  const std::wstring text = std::to_wstring(value);
  const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  if (buffer == nullptr || *bufferLength < needed) {
    *bufferLength = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed);
  *bufferLength = needed - sizeof(wchar_t);
  return TRUE;
}

}  // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD /*flags*/) {
  constexpr DWORD kPreconfigWithoutAutoProxy = 4;
  if (accessType == kPreconfigWithoutAutoProxy) accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
      accessType != INTERNET_OPEN_TYPE_PROXY)
    return Fail(ERROR_INVALID_PARAMETER);
  SessionSettings settings;
  settings.agent = Utf8(agent);
  settings.accessType = accessType;
  if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    settings.proxyList = Utf8(proxy);
    settings.bypassList = Utf8(proxyBypass);
    if (settings.proxyList.empty()) return Fail(ERROR_INVALID_PARAMETER);
  }
  return Open<Session>(std::move(settings), platform::net::DefaultTimeouts());
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT serverPort,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD /*flags*/,
                           DWORD_PTR /*context*/) {
  auto* session = HandleOf<Session>(internet, Kind::Session);
  if (session == nullptr) return nullptr;
  if (service != INTERNET_SERVICE_HTTP) return Fail(ERROR_NOT_SUPPORTED);
  if (serverName == nullptr || *serverName == L'\0') return Fail(ERROR_INVALID_PARAMETER);
  ConnectionSettings settings;
  settings.session = session->settings;
  settings.server = platform::ToUtf8(serverName);
  settings.port = serverPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_HTTP_PORT : serverPort;
  settings.proxyUser = Utf8(userName);
  settings.proxyPassword = Utf8(password);
  return Open<Connection>(std::move(settings), session->timeouts);
}

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName,
                           LPCWSTR /*version*/, LPCWSTR /*referrer*/, LPCWSTR* /*acceptTypes*/,
                           DWORD flags, DWORD_PTR /*context*/) {
  auto* parent = HandleOf<Connection>(connection, Kind::Connection);
  if (parent == nullptr) return nullptr;
  auto request = std::make_unique<Request>(parent->settings, parent->timeouts);
  request->verb = (verb == nullptr || *verb == L'\0') ? "GET" : platform::ToUtf8(verb);
  request->object = (objectName == nullptr || *objectName == L'\0') ? "/" : platform::ToUtf8(objectName);
  request->flags = flags;
  return static_cast<Handle*>(request.release());
}

BOOL HttpSendRequestW(HINTERNET handle, LPCWSTR headers, DWORD headersLength, void* optional,
                      DWORD optionalLength) {
  auto* request = HandleOf<Request>(handle, Kind::Request);
  if (request == nullptr) return FALSE;
  request->transfer.reset();
  request->transfer = std::make_unique<Transfer>(
      RequestFor(*request, headers, headersLength, optional, optionalLength));
  const CURLcode result = request->transfer->WaitForResponse();
  if (result != CURLE_OK) {
    SetLastError(platform::net::WinInetErrorFrom(result));
    return FALSE;
  }
  return TRUE;
}

DWORD InternetErrorDlg(void* /*ownerWindow*/, HINTERNET request, DWORD /*error*/, DWORD /*flags*/,
                       void** /*data*/) {
  return HandleOf<Request>(request, Kind::Request) == nullptr ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
}

BOOL HttpQueryInfoW(HINTERNET handle, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                    DWORD* /*index*/) {
  auto* request = HandleOf<Request>(handle, Kind::Request);
  if (request == nullptr) return FALSE;
  if (!request->transfer) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  long long value = -1;
  switch (infoLevel & 0xFFFF) {
    case HTTP_QUERY_STATUS_CODE:
      value = request->transfer->Status();
      if (value == 0) value = -1;
      break;
    case HTTP_QUERY_CONTENT_LENGTH:
      value = request->transfer->ContentLength();
      break;
    default:
      break;
  }
  if (value < 0) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  return QueryNumber(value, infoLevel, buffer, bufferLength);
}

BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD toRead, DWORD* bytesRead) {
  auto* request = HandleOf<Request>(handle, Kind::Request);
  if (request == nullptr) return FALSE;
  if (bytesRead == nullptr || (buffer == nullptr && toRead != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *bytesRead = 0;
  if (!request->transfer) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  std::size_t got = 0;
  const CURLcode result = request->transfer->Read(buffer, toRead, &got);
  if (result != CURLE_OK) {
    SetLastError(platform::net::WinInetErrorFrom(result));
    return FALSE;
  }
  *bytesRead = static_cast<DWORD>(got);
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  Handle* base = AnyHandle(handle);
  if (base == nullptr) return FALSE;
  std::unique_ptr<Handle> owned(base);
  return TRUE;
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength) {
  Timeouts timeouts = platform::net::DefaultTimeouts();
  Handle* target = nullptr;
  if (handle != nullptr) {
    target = AnyHandle(handle);
    if (target == nullptr) return FALSE;
    timeouts = target->timeouts;
  }
  DWORD* field = TimeoutField(timeouts, option);
  if (field == nullptr) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return FALSE;
  }
  if (buffer == nullptr || bufferLength < sizeof(DWORD)) {
    SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
    return FALSE;
  }
  DWORD value = 0;
  std::memcpy(&value, buffer, sizeof value);
  if (value == 0) {  // no "wait forever" here
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *field = value;
  if (target != nullptr) {
    target->timeouts = timeouts;
  } else {
    platform::net::SetDefaultTimeouts(timeouts);
  }
  return TRUE;
}

BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, void* buffer, DWORD* bufferLength) {
  Timeouts timeouts = platform::net::DefaultTimeouts();
  if (handle != nullptr) {
    Handle* target = AnyHandle(handle);
    if (target == nullptr) return FALSE;
    timeouts = target->timeouts;
  }
  DWORD* field = TimeoutField(timeouts, option);
  if (field == nullptr) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return FALSE;
  }
  if (bufferLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (buffer == nullptr || *bufferLength < sizeof(DWORD)) {
    *bufferLength = sizeof(DWORD);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, field, sizeof(DWORD));
  *bufferLength = sizeof(DWORD);
  return TRUE;
}
