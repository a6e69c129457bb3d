#include "downloader/DownloadDrivers.h"

#include <atomic>
#include <cstdint>

#include "Common/PathHelpers.h"
#include "downloader/DownloadFiles.h"
#include "downloader/DownloadLimit.h"
#include "downloader/HttpTransfer.h"
#include "downloader/ProxyHelper.h"
#include "downloader/ProxyPrompt.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/net/cancel.h"

namespace {

constexpr int kProxyAuthRequired = 407;
constexpr std::int64_t kCancelMemorySeconds = 10;

// When the user last cancelled the proxy dialog (0: never). Never reset.
std::atomic<std::int64_t> g_lastCancel{0};

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
  std::wstring result;
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(from, start)) != std::wstring::npos;
       start = found + from.size()) {
    result.append(text, start, found - start);
    result.append(to);
  }
  result.append(text, start);
  text.swap(result);
}

// "host:port"; an IPv6 literal goes in brackets, so that its colons are not taken for the port's.
// The address stays as the user entered it, brackets or none.
std::wstring ProxyText(const ProxyInfo& info) {
  const bool bareIpv6 = info.addr.find(L':') != std::wstring::npos && !info.addr.starts_with(L'[');
  const std::wstring host = bareIpv6 ? L"[" + info.addr + L"]" : info.addr;
  return host + L":" + std::to_wstring(info.port);
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash);
}

// The end of every failed download: the stored settings go back to "no proxy".
int ForgetProxy() {
  ProxyInfo none;
  CProxyHelper::GetInstance().SetProxyInfo(&none);
  return 0;
}

}  // namespace

std::wstring NormalizeSeparators(std::wstring path) {
  ReplaceAll(path, L"\\.\\", L"/");
  ReplaceAll(path, L"/./", L"/");
  ReplaceAll(path, L"\\", L"/");
  return path;
}

int TryHttpDownload(DWORD accessType, const std::wstring& localPath, const std::wstring& url,
                    const std::wstring& proxy, const std::wstring& userName,
                    const std::wstring& password, DWORD expectedSize, int* status,
                    IBindStatusCallback* callback) {
  return HttpGetFile(localPath, url, accessType, proxy, userName, password, status, callback,
                     expectedSize);
}

int DownloadWithProxyFallback(std::wstring localPath, std::wstring url,
                              IBindStatusCallback* callback, DWORD expectedSize, int* status) {
  if (status == nullptr) return 0;
  localPath = NormalizeSeparators(std::move(localPath));
  url = NormalizeSeparators(std::move(url));

  RemoveRunFile(localPath);
  CreateDirectoryTree(FolderOf(localPath));

  ProxyInfo info;
  CProxyHelper::GetInstance().GetProxyInfo(&info);
  bool askUser = false;
  if (info.use != 0) {
    if (TryHttpDownload(INTERNET_OPEN_TYPE_PROXY, localPath, url, ProxyText(info), info.username,
                        info.passwd, expectedSize, status, callback))
      return 1;
    askUser = *status == kProxyAuthRequired;
  } else {
    for (DWORD accessType : {INTERNET_OPEN_TYPE_PRECONFIG, INTERNET_OPEN_TYPE_DIRECT}) {
      if (TryHttpDownload(accessType, localPath, url, L"", L"", L"", expectedSize, status, callback))
        return 1;
      if (*status == kProxyAuthRequired) {
        askUser = true;
        break;
      }
    }
  }
  while (askUser) {
    if (PromptProxyAndDownload(localPath, url, callback, expectedSize, status)) return 1;
    askUser = *status == kProxyAuthRequired;
  }
  // A download stopped because the program is closing says nothing about the proxy.
  if (platform::net::TransfersCancelledOnThisThread()) return 0;
  return ForgetProxy();
}

int PromptProxyAndDownload(const std::wstring& localPath, const std::wstring& url,
                           IBindStatusCallback* callback, DWORD expectedSize, int* status) {
  if (status == nullptr) return 0;
  *status = 0;
  ProxyPrompt* prompt = GetProxyPrompt();
  if (prompt == nullptr) return 0;
  // A signed difference: a clock that went backwards also keeps the dialog away.
  if (prompt->CurrentTime() - g_lastCancel.load() < kCancelMemorySeconds) return 0;
  for (;;) {
    ProxyInfo entered;
    const int answer = prompt->RunProxySettingDialog(entered);
    if (answer != kProxyDialogOkButton && answer != kProxyDialogEnter) {
      // A dialog that ended because the program is closing was no answer of the user's.
      if (!platform::net::TransfersCancelledOnThisThread()) g_lastCancel.store(prompt->CurrentTime());
      return 0;
    }
    // The entries are stored before they are tried.
    CProxyHelper::GetInstance().SetProxyInfo(&entered);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (TryHttpDownload(INTERNET_OPEN_TYPE_PROXY, localPath, url, ProxyText(entered),
                          entered.username, entered.passwd, expectedSize, status, callback))
        return 1;
    }
    prompt->ShowProxyLoginFailed();
  }
}

int DownloadByUrlMoniker(const std::wstring& localPath, const std::wstring& url,
                         IBindStatusCallback* callback, DWORD expectedSize, HRESULT* hresult) {
  if (hresult == nullptr) return 0;
  DeleteUrlCacheEntryW(url.c_str());
  SizeLimitedCallback limited(callback,
                              DownloadSizeLimit(FileNameFromPath(localPath), expectedSize));
  *hresult = URLDownloadToFileW(nullptr, url.c_str(), localPath.c_str(), 0, &limited);
  return *hresult == S_OK ? 1 : 0;
}

int CreateDirectoryTree(const std::wstring& path) {
  if (platform::CreateDirectory(path)) return 1;
  const DWORD error = GetLastError();
  if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) return 0;
  std::wstring parent = path.substr(0, MAX_PATH - 1);
  if (!parent.empty() && parent.back() == L'/') parent.pop_back();
  const std::size_t slash = parent.rfind(L'/');
  if (slash == std::wstring::npos) return 0;
  parent.resize(slash);
  if (!CreateDirectoryTree(parent)) return 0;
  return platform::CreateDirectory(path) ? 1 : 0;
}
