#include "Common/PathHelpers.h"

#include "Common/LumWow64Util.h"
#include "platform/error/last_error.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t kSeparator = L'/';
constexpr const wchar_t* kProductKey = L"SOFTWARE\\Tervik\\PeMOCorvane10";

// Copies text into a buffer of the given capacity, cut to fit, always terminated.
void CopyTerminated(wchar_t* out, std::size_t capacity, std::wstring_view text) {
  const std::size_t count = std::min(text.size(), capacity - 1);
  std::wmemcpy(out, text.data(), count);
  out[count] = L'\0';
}

// The string rules of the class library's registry reader: a string type, whole characters,
// and a terminator (two for a list).
bool IsTerminatedString(DWORD type, const wchar_t* data, DWORD size) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return false;
  if (size % sizeof(wchar_t) != 0) return false;
  const std::size_t units = size / sizeof(wchar_t);
  if (units == 0 || data[units - 1] != L'\0') return false;
  return type != REG_MULTI_SZ || (units >= 2 && data[units - 2] == L'\0');
}

}  // namespace

BOOL JoinPath(std::span<wchar_t, MAX_PATH> out, std::wstring_view dir, std::wstring_view name) {
  const bool separated = dir.empty() || dir.back() == kSeparator;
  const std::size_t length = dir.size() + name.size() + (separated ? 0 : 1);
  if (length >= MAX_PATH) return FALSE;
  std::wstring joined(dir);
  if (!separated) joined += kSeparator;
  joined += name;
  CopyTerminated(out.data(), out.size(), joined);
  return TRUE;
}

void CutAtLastBackslash(wchar_t* path) {
  if (!path) return;
  const std::size_t length = std::wcslen(path);
  if (length < 2) return;
  for (std::size_t i = length - 2; i >= 1; --i) {
    if (path[i] == kSeparator) {
      path[i] = L'\0';
      return;
    }
  }
}

std::wstring FileNameFromPath(const std::wstring& path) {
  const auto slash = path.rfind(kSeparator);
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void CopyPrefix(int n, std::span<wchar_t, MAX_PATH> out, std::wstring_view src) {
  wchar_t scratch[MAX_PATH] = {};
  std::size_t count = 0;
  if (n > 0 && n < static_cast<int>(MAX_PATH)) {
    count = static_cast<std::size_t>(n - 1);
  } else if (n != 0) {
    count = MAX_PATH - 1;
  }
  CopyTerminated(scratch, MAX_PATH, src.substr(0, std::min(count, src.size())));
  std::wmemcpy(out.data(), scratch, MAX_PATH);
}

void GetProgramDirectory(std::span<wchar_t, MAX_PATH + 1> out) {
  out[0] = L'\0';
  const std::wstring path = platform::GetModuleFileName();
  if (path.empty()) return;
  // A cut path would end in a parent folder, and the program would take its files from there.
  if (path.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  const std::size_t slash = path.rfind(kSeparator);
  // A program in the root folder has "/" for its folder, which is no empty name.
  CopyTerminated(out.data(), out.size(),
                 slash == std::wstring::npos
                     ? std::wstring_view(path)
                     : std::wstring_view(path).substr(0, std::max<std::size_t>(slash, 1)));
}

BOOL GetProductInstallPath(wchar_t* out) {
  if (!out) return FALSE;
  CLumWow64Util wow64;
  wow64.Init();
  const REGSAM access = wow64.IsAmd64() ? (KEY_READ | KEY_WOW64_64KEY) : KEY_READ;
  platform::RegKeyCloser key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, access, key.Receive()) != ERROR_SUCCESS) {
    return FALSE;
  }
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  DWORD type = REG_NONE;
  const LONG status = RegQueryValueExW(key.Get(), L"InstallPath", nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &size);
  if (status != ERROR_SUCCESS || !IsTerminatedString(type, value, size)) {
    out[0] = L'\0';
    return FALSE;
  }
  std::wstring folder(value);
  folder += kSeparator;  // cut to the 260 characters when it does not fit, as before
  CopyTerminated(out, MAX_PATH, folder);
  return TRUE;
}
