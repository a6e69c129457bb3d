// HTTP for the program: the Internet / connection / request handles with the calls and results
// the program has always used, a URL parser, and a download of a URL into a file that reports its
// progress to a bind-status callback. Built on libcurl (see transfer.h); nothing here shows a
// window.
//
// Proxies: access type PRECONFIG follows the system's settings: the current user's Internet
// Settings in the registry stand-in ("ProxyEnable", "ProxyServer", "ProxyOverride"), which, when
// the hive sets none, come from the http_proxy environment variable (bypass list: no_proxy).
// DIRECT uses no proxy at all, and PROXY exactly the proxy text given to InternetOpenW; the
// environment never overrules either. A user name and password given to InternetConnectW
// authenticate to the proxy only; they are never sent to the origin server.
//
// Time-outs: connect 60 s, receive 30 s (no data for that long ends the transfer). Both can be
// changed for the whole process with InternetSetOptionW(nullptr, ...), or per handle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types/win_types.h"

using LPCWSTR = const wchar_t*;
using HINTERNET = void*;
using INTERNET_PORT = WORD;
using DWORD_PTR = std::uintptr_t;

// ---- Access types, services, flags -------------------------------------------------------------

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

inline constexpr DWORD INTERNET_SERVICE_FTP = 1;
inline constexpr DWORD INTERNET_SERVICE_GOPHER = 2;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER64 = 0x08000000;

inline constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 0x01;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04;

// Options of InternetSetOptionW / InternetQueryOptionW: a DWORD in milliseconds.
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

// ---- Error numbers (the thread's last error after a failed call) ------------------------------

inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_FORCE_RETRY = 12032;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// ---- Internet, connection and request handles -------------------------------------------------
// Every handle is closed with InternetCloseHandle; a child keeps what it needs of its parent, so
// the order of closing does not matter. A handle is used by one thread at a time.

// Starts a session. accessType: PRECONFIG, DIRECT or PROXY; for PROXY, `proxy` is "host:port"
// (or a list "http=host:port https=host:port") and `proxyBypass` an optional list of host names.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags);

// Names the server of later requests. Only INTERNET_SERVICE_HTTP is served. userName and password
// are the proxy's credentials (never the server's); null or empty means none.
HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT serverPort,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context);

// Prepares a request. INTERNET_FLAG_SECURE selects TLS; redirects are followed unless
// INTERNET_FLAG_NO_AUTO_REDIRECT is given (a secure request is never redirected to plain HTTP).
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);

// Sends the request and waits for the response headers. headers: extra "Name: value" lines
// separated by CR LF (headersLength -1 or 0 means up to the terminating null). TRUE when a
// response arrived (whatever its status); FALSE with the thread's last error otherwise.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, void* optional,
                      DWORD optionalLength);

// No user interface here: it never asks for a re-send (never ERROR_INTERNET_FORCE_RETRY).
// Returns ERROR_SUCCESS, or ERROR_INVALID_HANDLE for a handle that is not a request.
DWORD InternetErrorDlg(void* ownerWindow, HINTERNET request, DWORD error, DWORD flags, void** data);

// HTTP_QUERY_STATUS_CODE and HTTP_QUERY_CONTENT_LENGTH, as text or, with HTTP_QUERY_FLAG_NUMBER,
// as a DWORD (the low 32 bits), with HTTP_QUERY_FLAG_NUMBER64 as an unsigned 64-bit number.
// *bufferLength is in bytes; too small a buffer gives ERROR_INSUFFICIENT_BUFFER and the size
// needed. No response, or no such header: ERROR_HTTP_HEADER_NOT_FOUND.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                    DWORD* index);

// Reads up to `toRead` body bytes. TRUE with *bytesRead == 0 at the end of the body. A body cut
// short of its announced length, a reset connection or a receive time-out: FALSE.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* bytesRead);

BOOL InternetCloseHandle(HINTERNET handle);

// INTERNET_OPTION_CONNECT_TIMEOUT / INTERNET_OPTION_RECEIVE_TIMEOUT in milliseconds (a DWORD).
// A null handle changes the process-wide defaults that later sessions start with.
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength);
BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, void* buffer, DWORD* bufferLength);

// ---- URL parser of the class library ----------------------------------------------------------

inline constexpr DWORD AFX_INET_SERVICE_FTP = INTERNET_SERVICE_FTP;
inline constexpr DWORD AFX_INET_SERVICE_GOPHER = INTERNET_SERVICE_GOPHER;
inline constexpr DWORD AFX_INET_SERVICE_HTTP = INTERNET_SERVICE_HTTP;
inline constexpr DWORD AFX_INET_SERVICE_UNK = 0x1000;
inline constexpr DWORD AFX_INET_SERVICE_FILE = 0x1001;
inline constexpr DWORD AFX_INET_SERVICE_HTTPS = 0x1008;

// Splits "scheme://[user[:password]@]host[:port][/object]". The object keeps its query and is
// "/" when the URL has none; the port is the scheme's default when none is given (80 for http
// and unknown schemes, 443 for https, 21 for ftp). An IPv6 host comes without its brackets.
// FALSE (outputs untouched) when there is no "scheme://", no host, or a port that is not a
// number from 1 to 65535.
BOOL AfxParseURL(LPCWSTR url, DWORD& serviceType, std::wstring& server, std::wstring& object,
                 INTERNET_PORT& port);

// ---- URL-moniker download ---------------------------------------------------------------------

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

struct IBinding;  // never handed out here: callers get null
struct BINDINFO;
struct FORMATETC;
struct STGMEDIUM;

inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

inline constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002u);
inline constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);
inline constexpr HRESULT INET_E_AUTHENTICATION_REQUIRED = static_cast<HRESULT>(0x800C0009u);
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);
inline constexpr HRESULT INET_E_SECURITY_PROBLEM = static_cast<HRESULT>(0x800C000Eu);
inline constexpr HRESULT INET_E_REDIRECT_FAILED = static_cast<HRESULT>(0x800C0014u);
inline constexpr HRESULT INET_E_INVALID_CERTIFICATE = static_cast<HRESULT>(0x800C0019u);

inline constexpr ULONG BINDSTATUS_BEGINDOWNLOADDATA = 4;
inline constexpr ULONG BINDSTATUS_DOWNLOADINGDATA = 5;
inline constexpr ULONG BINDSTATUS_ENDDOWNLOADDATA = 6;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // The implementer owns the object; no caller deletes through these interfaces.
  virtual ~IUnknown() = default;
};

// The receiver of a download's progress. The download calls OnStartBinding, then OnProgress with
// BINDSTATUS_BEGINDOWNLOADDATA, BINDSTATUS_DOWNLOADINGDATA (per block received) and
// BINDSTATUS_ENDDOWNLOADDATA, the URL as status text, then OnStopBinding with the result. A
// failing HRESULT from OnProgress aborts the download with E_ABORT.
class IBindStatusCallback : public IUnknown {
 public:
  virtual HRESULT OnStartBinding(DWORD reserved, IBinding* binding) = 0;
  virtual HRESULT GetPriority(LONG* priority) = 0;
  virtual HRESULT OnLowResource(DWORD reserved) = 0;
  virtual HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                             LPCWSTR statusText) = 0;
  virtual HRESULT OnStopBinding(HRESULT result, LPCWSTR error) = 0;
  virtual HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) = 0;
  virtual HRESULT OnDataAvailable(DWORD bscf, DWORD size, FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT OnObjectAvailable(REFIID riid, IUnknown* object) = 0;

 protected:
  ~IBindStatusCallback() override = default;
};

// Downloads an http or https URL into `fileName` with the system's preconfigured proxy (as
// PRECONFIG above), always from the server. The file appears only complete: it is written beside
// the target and renamed over it at the end, so a failed download leaves an existing file as it
// was. Returns S_OK or an INET_E_* / HRESULT_FROM_WIN32 failure, E_ABORT when the callback
// aborted.
HRESULT URLDownloadToFileW(IUnknown* caller, LPCWSTR url, LPCWSTR fileName, DWORD reserved,
                           IBindStatusCallback* callback);

// There is no URL cache here: always FALSE with ERROR_FILE_NOT_FOUND (no such entry).
BOOL DeleteUrlCacheEntryW(LPCWSTR url);
