#include "downloader/HttpTransfer.h"

#include <chrono>
#include <memory>
#include <thread>

#include "Common/PathHelpers.h"
#include "downloader/DownloadFiles.h"
#include "downloader/DownloadLimit.h"
#include "downloader/OutputFile.h"
#include "platform/files/files.h"

namespace {

// Why a transfer failed. The number never leaves this file; it tells a debugger which step it was.
enum class Failure {
  kNone = 0,
  kOpen = 8,        // no Internet handle
  kConnect = 9,     // no connection handle
  kQueryStatus = 10,
  kStatusOrFile = 11,  // a status other than 200, or the local file could not be created
  kOpenRequest = 12,
  kRead = 13,
  kWrite = 14,      // the received bytes could not be written to the local file
  kTooLarge = 15,   // the announced length or the body exceeds what the file may bring
};

constexpr DWORD kReadSize = 255;
constexpr DWORD kNearlyDone = 1000;  // no progress reports in the last 1000 bytes
constexpr auto kEndPause = std::chrono::milliseconds(500);

struct InternetCloser {
  void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using ScopedInternet = std::unique_ptr<void, InternetCloser>;

void Report(IBindStatusCallback* callback, ULONG progress, ULONG progressMax, ULONG code,
            const std::wstring& name) {
  if (callback != nullptr) callback->OnProgress(progress, progressMax, code, name.c_str());
}

// Sends the request, retrying while the error filter asks for it.
void Send(HINTERNET request) {
  constexpr DWORD kFilterFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                 FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                 FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
  DWORD answer = ERROR_SUCCESS;
  do {
    HttpSendRequestW(request, nullptr, 0, nullptr, 0);
    answer = InternetErrorDlg(nullptr, request, ERROR_SUCCESS, kFilterFlags, nullptr);
  } while (answer == ERROR_INTERNET_FORCE_RETRY);
}

// The length the response announces; 0 when it announces none.
std::uint64_t AnnouncedLength(HINTERNET request) {
  std::uint64_t length = 0;
  DWORD size = sizeof length;
  if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &length, &size,
                      nullptr))
    return 0;
  return length;
}

// Reads the body into the file, reporting progress, and stops before the body exceeds `limit`.
// The handles and the file are closed by the caller's guards, the file first.
Failure ReceiveBody(HINTERNET request, OutputFile& file, IBindStatusCallback* callback,
                    DWORD expectedSize, std::uint64_t limit, const std::wstring& name) {
  char buffer[kReadSize];
  DWORD total = 0;
  for (;;) {
    DWORD count = 0;
    if (!InternetReadFile(request, buffer, kReadSize, &count)) return Failure::kRead;
    if (count == 0) break;
    if (std::uint64_t{total} + count > limit) return Failure::kTooLarge;
    total += count;
    if (callback != nullptr && expectedSize > total + kNearlyDone)
      Report(callback, total, expectedSize, BINDSTATUS_DOWNLOADINGDATA, name);
    if (!file.Write(buffer, count)) return Failure::kWrite;
  }
  // Everything is on disk before the end is reported.
  if (!file.Flush()) return Failure::kWrite;
  if (callback != nullptr) {
    std::this_thread::sleep_for(kEndPause);
    Report(callback, total, total, BINDSTATUS_ENDDOWNLOADDATA, name);
  }
  return file.Close() ? Failure::kNone : Failure::kWrite;
}

Failure Download(const std::wstring& localPath, DWORD serviceType, const std::wstring& server,
                 const std::wstring& object, INTERNET_PORT port, DWORD accessType,
                 const std::wstring& proxy, const std::wstring& verb,
                 const std::wstring& userName, const std::wstring& password, int* status,
                 IBindStatusCallback* callback, DWORD expectedSize) {
  ScopedInternet internet(InternetOpenW(L"HttpApp/1.0", accessType, proxy.c_str(), nullptr, 0));
  if (!internet) return Failure::kOpen;
  ScopedInternet connection(InternetConnectW(internet.get(), server.c_str(), port,
                                             userName.c_str(), password.c_str(),
                                             INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return Failure::kConnect;
  ScopedInternet request(HttpOpenRequestW(connection.get(), verb.c_str(), object.c_str(), nullptr,
                                          nullptr, nullptr, HttpRequestFlags(serviceType, port),
                                          0));
  if (!request) return Failure::kOpenRequest;

  Send(request.get());

  DWORD code = 0;
  DWORD size = sizeof code;
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size,
                      nullptr))
    return Failure::kQueryStatus;
  if (status != nullptr) *status = static_cast<int>(code);
  if (code != 200) return Failure::kStatusOrFile;

  const std::wstring name = FileNameFromPath(localPath);
  const std::uint64_t limit = DownloadSizeLimit(name, expectedSize);
  if (AnnouncedLength(request.get()) > limit) return Failure::kTooLarge;

  OutputFile file;
  if (!file.Create(localPath)) return Failure::kStatusOrFile;
  Report(callback, 0, expectedSize, BINDSTATUS_BEGINDOWNLOADDATA, name);
  const Failure failure = ReceiveBody(request.get(), file, callback, expectedSize, limit, name);
  if (failure == Failure::kTooLarge) {
    // What arrived of a file cut off at its limit is of no use to anyone: it goes.
    file.Close();
    RemoveRunFile(localPath);
  }
  return failure;
}

}  // namespace

DWORD HttpRequestFlags(DWORD serviceType, INTERNET_PORT port) {
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  // An https address is never fetched in clear text, whatever its port.
  if (serviceType == AFX_INET_SERVICE_HTTPS || port == INTERNET_DEFAULT_HTTPS_PORT)
    flags |= INTERNET_FLAG_SECURE;
  return flags;
}

int HttpDownloadToFile(const std::wstring& localPath, DWORD serviceType, const std::wstring& server,
                       const std::wstring& object, INTERNET_PORT port, DWORD accessType,
                       const std::wstring& proxy, const std::wstring& verb,
                       const std::wstring& userName, const std::wstring& password, int* status,
                       IBindStatusCallback* callback, DWORD expectedSize) {
  const Failure failure = Download(localPath, serviceType, server, object, port, accessType, proxy,
                                   verb, userName, password, status, callback, expectedSize);
  return failure == Failure::kNone ? 1 : 0;
}

int HttpGetFile(const std::wstring& localPath, const std::wstring& url, DWORD accessType,
                const std::wstring& proxy, const std::wstring& userName,
                const std::wstring& password, int* status, IBindStatusCallback* callback,
                DWORD expectedSize) {
  DWORD serviceType = 0;
  std::wstring server;
  std::wstring object;
  INTERNET_PORT port = 0;
  if (!AfxParseURL(url.c_str(), serviceType, server, object, port)) return 0;
  return HttpDownloadToFile(localPath, serviceType, server, object, port, accessType, proxy, L"GET",
                            userName, password, status, callback, expectedSize);
}
