#include "Common/ShellHelpers.h"

#include "Common/PathHelpers.h"
#include "Common/Trace.h"
#include "platform/error/last_error.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace {

constexpr const wchar_t* kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// The shell's answer to one request: 0, else the Win32 error number.
DWORD ShellExecuteError(const std::wstring& verb, const std::wstring& file,
                        const std::wstring& parameters, const std::wstring& directory, int show) {
  platform::ShellExecute(verb, file, parameters, directory, show);
  return GetLastError();
}

}  // namespace

bool IsUrlWithServer(const std::wstring& text) {
  const auto marker = text.find(L"://");
  if (marker == std::wstring::npos || !platform::HasUrlScheme(text.substr(0, marker + 1))) {
    return false;
  }
  const std::wstring rest = text.substr(marker + 3);
  const std::wstring authority = rest.substr(0, rest.find_first_of(L"/?#"));
  const auto at = authority.rfind(L'@');
  const std::wstring server = at == std::wstring::npos ? authority : authority.substr(at + 1);
  return !server.empty() && server.front() != L':';
}

bool IsWebPageUrl(const std::wstring& text) {
  if (!IsUrlWithServer(text)) return false;
  const std::wstring_view scheme = std::wstring_view(text).substr(0, text.find(L':'));
  return platform::EqualsIgnoringAsciiCase(scheme, L"http") ||
         platform::EqualsIgnoringAsciiCase(scheme, L"https");
}

DWORD ShellOpenExactly(const std::wstring& path, int show) {
  const DWORD error = ShellExecuteError(L"open", path, L"", L"", show);
  if (error != ERROR_SUCCESS) TraceError(L"[ShellOpenExactly] ShellExecute Failed");
  return error;
}

DWORD ZvShellExecute(std::wstring verb, std::wstring file, std::wstring parameters, int show) {
  const DWORD error = ShellExecuteError(verb, file, parameters, L"", show);
  if (error == ERROR_SUCCESS) return ERROR_SUCCESS;
  if (IsUrlWithServer(file)) {
    TraceError(L"[ZvShellExecute] Failed ShellExecute(URL). strFile(%ls) strParameter(%ls)",
               file.c_str(), parameters.c_str());
    return error;
  }
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    TraceError(L"[ZvShellExecute] ShellExecute Failed");
    return error;
  }

  // Second chance: the folder that the program's per-user registration names.
  if (file.find(L'/') != std::wstring::npos) file = FileNameFromPath(file);
  const std::wstring key_path = std::wstring(kAppPaths) + L"\\" + file;
  platform::RegKeyCloser key;
  if (RegOpenKeyW(HKEY_CURRENT_USER, key_path.c_str(), key.Receive()) != ERROR_SUCCESS) {
    TraceError(L"[ZvShellExecute] RegOpenKey Failed. strRegPath(%ls)", key_path.c_str());
    return error;
  }
  wchar_t path[MAX_PATH + 1] = {};  // one more than read, so a full value still ends
  DWORD size = MAX_PATH * sizeof(wchar_t);
  if (RegQueryValueExW(key.Get(), L"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(path),
                       &size) != ERROR_SUCCESS) {
    TraceError(L"[ZvShellExecute] RegQueryValueEx Failed.");
    return error;
  }
  const DWORD second = ShellExecuteError(verb, file, parameters, path, show);
  if (second != ERROR_SUCCESS) {
    TraceError(L"[ZvShellExecute] Failed ShellExecute second chance. ProcessName(%ls) "
               L"strParameter(%ls) strPath(%ls), dwErr(%d)",
               file.c_str(), parameters.c_str(), path, static_cast<int>(second));
  }
  return second;
}
