#include "downloader/DownloadLimit.h"

#include <algorithm>

#include "downloader/DownloadFiles.h"

std::uint64_t DownloadSizeLimit(std::wstring_view fileName, DWORD expectedSize) {
  std::uint64_t limit = kMaxUnlistedFileBytes;
  if (fileName == kUpdateInfoName) limit = kMaxUpdateInfoBytes;
  if (fileName == kDigestName) limit = kMaxDigestFileBytes;
  return expectedSize == 0 ? limit : std::min<std::uint64_t>(limit, expectedSize);
}

HRESULT SizeLimitedCallback::QueryInterface(REFIID riid, void** object) {
  return inner_ != nullptr ? inner_->QueryInterface(riid, object) : E_NOINTERFACE;
}

HRESULT SizeLimitedCallback::OnStartBinding(DWORD reserved, IBinding* binding) {
  return inner_ != nullptr ? inner_->OnStartBinding(reserved, binding) : S_OK;
}

HRESULT SizeLimitedCallback::GetPriority(LONG* priority) {
  return inner_ != nullptr ? inner_->GetPriority(priority) : S_OK;
}

HRESULT SizeLimitedCallback::OnLowResource(DWORD reserved) {
  return inner_ != nullptr ? inner_->OnLowResource(reserved) : S_OK;
}

HRESULT SizeLimitedCallback::OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                        LPCWSTR statusText) {
  if (statusCode == BINDSTATUS_DOWNLOADINGDATA || statusCode == BINDSTATUS_ENDDOWNLOADDATA) {
    received_ += static_cast<ULONG>(progress - lastProgress_);
    lastProgress_ = progress;
  }
  // progressMax is the announced length (0 when none was announced).
  if (received_ > limit_ || progressMax > limit_) return E_ABORT;
  return inner_ != nullptr ? inner_->OnProgress(progress, progressMax, statusCode, statusText)
                           : S_OK;
}

HRESULT SizeLimitedCallback::OnStopBinding(HRESULT result, LPCWSTR error) {
  return inner_ != nullptr ? inner_->OnStopBinding(result, error) : S_OK;
}

HRESULT SizeLimitedCallback::GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) {
  return inner_ != nullptr ? inner_->GetBindInfo(bindFlags, bindInfo) : S_OK;
}

HRESULT SizeLimitedCallback::OnDataAvailable(DWORD bscf, DWORD size, FORMATETC* format,
                                             STGMEDIUM* medium) {
  return inner_ != nullptr ? inner_->OnDataAvailable(bscf, size, format, medium) : S_OK;
}

HRESULT SizeLimitedCallback::OnObjectAvailable(REFIID riid, IUnknown* object) {
  return inner_ != nullptr ? inner_->OnObjectAvailable(riid, object) : S_OK;
}
