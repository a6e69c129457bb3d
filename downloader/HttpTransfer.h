// One HTTP GET of a URL into a local file, with a chosen proxy mode and proxy credentials. The
// HTTP status goes to the caller, the progress to a bind-status callback:
//   BINDSTATUS_BEGINDOWNLOADDATA (0, expectedSize) once the file was created,
//   BINDSTATUS_DOWNLOADINGDATA (total, expectedSize) after each read that leaves more than 1000
//     bytes to the expected size,
//   BINDSTATUS_ENDDOWNLOADDATA (total, total) at the end, after a pause of 500 ms,
// each with the local file's name as status text. Nothing is reported, and there is no pause,
// without a callback.
//
// A download never brings more than DownloadSizeLimit (DownloadLimit.h) allows for its file: one
// that announces a longer body fails before the file is created, and one whose body grows beyond
// it fails and its file is deleted. Either way the status holds 200.
#pragma once

#include <string>

#include "platform/net/net.h"

// Splits `url` and fetches it with GET. Returns 1 on success, 0 on failure. *status (when given)
// receives the HTTP status whenever one was received, and is left alone otherwise (also when the
// URL does not parse). accessType: INTERNET_OPEN_TYPE_PRECONFIG, _DIRECT or _PROXY; `proxy` is
// "host:port" for _PROXY and empty otherwise; userName and password are the proxy's.
int HttpGetFile(const std::wstring& localPath, const std::wstring& url, DWORD accessType,
                const std::wstring& proxy, const std::wstring& userName,
                const std::wstring& password, int* status, IBindStatusCallback* callback,
                DWORD expectedSize);

// The request itself, on an already split URL (serviceType as AfxParseURL gives it). Same results
// as HttpGetFile. A partly written file stays on disk after a failed read or write.
int HttpDownloadToFile(const std::wstring& localPath, DWORD serviceType, const std::wstring& server,
                       const std::wstring& object, INTERNET_PORT port, DWORD accessType,
                       const std::wstring& proxy, const std::wstring& verb,
                       const std::wstring& userName, const std::wstring& password, int* status,
                       IBindStatusCallback* callback, DWORD expectedSize);

// The request flags: always reload, never cached; secure for an https address and for port 443.
DWORD HttpRequestFlags(DWORD serviceType, INTERNET_PORT port);
