#include "Common/PeMOCorvaneCommon.h"

#include <cwchar>
#include <mutex>
#include <string>

#include "Common/Trace.h"
#include "Common/TvkI2Wrapper.h"
#include "Common/PathHelpers.h"
#include "platform/error/last_error.h"

namespace {

constexpr wchar_t kTraceFile[] = L"PeMOCorvaneCommon";
constexpr wchar_t kProfileFile[] = L"product.dat";
constexpr DWORD kErrorFilenameExcedRange = 206;
constexpr std::size_t kCacheCapacity = 1024;

// "<folder>/<name>"; the install folder already ends in a separator, so two stand before the name,
// as they always have. Nothing when the result would not fit a 260-character buffer: a cut path
// would name another file.
bool JoinInstallPath(const wchar_t* folder, const wchar_t* name, std::wstring& path) {
  path = folder;
  path += L'/';
  path += name;
  return path.size() < MAX_PATH;
}

// The product-key path, once read.
class ProductKeyPathCache {
 public:
  bool CopyTo(wchar_t* out) {
    std::lock_guard lock(mutex_);
    if (!filled_) return false;
    std::wcsncpy(out, value_.c_str(), MAX_PATH - 1);
    out[MAX_PATH - 1] = L'\0';
    return true;
  }

  void Fill(const wchar_t* value) {
    std::lock_guard lock(mutex_);
    value_.assign(value, wcsnlen(value, kCacheCapacity - 1));
    filled_ = true;
  }

 private:
  std::mutex mutex_;
  bool filled_ = false;
  std::wstring value_;
};

ProductKeyPathCache& Cache() {
  static ProductKeyPathCache cache;
  return cache;
}

}  // namespace

HMODULE Y4Common_LoadLibrary(const wchar_t* name) {
  if (name == nullptr || *name == L'\0') {
    TraceAssertion(L"FALSE", kTraceFile, __LINE__);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  wchar_t folder[MAX_PATH] = {};
  if (!GetProductInstallPath(folder)) {
    TraceAssertion(L"FALSE", kTraceFile, __LINE__);
    TraceError(L"[Y4Common_LoadLibrary] fail path(%s)", folder);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  std::wstring path;
  if (!JoinInstallPath(folder, name, path)) {
    SetLastError(kErrorFilenameExcedRange);
    return nullptr;
  }
  return LoadLibraryW(path.c_str());
}

DWORD GetProductKeyPath(wchar_t* out) {
  wchar_t folder[MAX_PATH] = {};
  if (!GetProductInstallPath(folder)) return ERROR_FUNCTION_FAILED;

  TvkI2Wrapper wrapper;
  if (!wrapper.Load()) return GetLastError();

  std::wstring profile;
  if (!JoinInstallPath(folder, kProfileFile, profile)) return kErrorFilenameExcedRange;
  if (wrapper.ReadProductKeyPath(profile.c_str(), out) == 0) {
    // An empty value comes back as count 0 without an error; it is no product-key path either.
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_INVALID_DATA;
  }
  return out[0] == L'\0' ? ERROR_INVALID_DATA : ERROR_SUCCESS;
}

DWORD GetProductKeyPathCached(wchar_t* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  if (Cache().CopyTo(out)) return ERROR_SUCCESS;
  const DWORD result = GetProductKeyPath(out);
  if (result == ERROR_SUCCESS) Cache().Fill(out);
  return result;
}
