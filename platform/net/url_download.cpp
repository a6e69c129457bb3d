// The URL-moniker download: a URL into a file, with progress reports to a bind-status callback.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/net/errors.h"
#include "platform/net/net.h"
#include "platform/net/system_proxy.h"
#include "platform/net/transfer.h"
#include "platform/text/text.h"

namespace {

using platform::net::Transfer;

HRESULT FromErrno(int error, const std::string& path) {
  return HRESULT_FROM_WIN32(platform::ErrorFromErrno(error, path));
}

// The download's own file beside the target; only a complete download replaces the target.
class PartFile {
 public:
  explicit PartFile(const std::string& target) {
    std::random_device random;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".part-%08x%08x", random(), random());
      path_ = target + suffix;
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      error_ = errno;
    } else {
      created_ = true;
    }
  }
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  int error() const { return error_; }
  const std::string& path() const { return path_; }

  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  // Closes the file and puts it in the target's place.
  bool Commit(const std::string& target) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(path_.c_str(), target.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool created_ = false;
  bool committed_ = false;
};

bool IsWebUrl(std::string_view url) {
  const std::size_t end = url.find("://");
  if (end == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, end);
  return platform::EqualsIgnoringAsciiCase(scheme, "http") ||
         platform::EqualsIgnoringAsciiCase(scheme, "https");
}

class Download {
 public:
  Download(LPCWSTR url, IBindStatusCallback* callback) : url_(url), callback_(callback) {}

  HRESULT Run(const std::string& url, const std::string& target) {
    platform::net::TransferRequest request;
    request.url = url;
    request.userAgent = "Mozilla/4.0 (compatible)";
    request.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
    request.timeouts = platform::net::DefaultTimeouts();
    platform::net::UseSystemProxy(request);
    Transfer transfer(request);

    const CURLcode response = transfer.WaitForResponse();
    const long status = transfer.Status();
    if (response != CURLE_OK || status < 200 || status >= 300) {
      const HRESULT failure = platform::net::MonikerResultFrom(response, status);
      return failure == S_OK ? INET_E_DOWNLOAD_FAILURE : failure;
    }

    PartFile file(target);
    if (file.error() != 0) return FromErrno(file.error(), file.path());

    const long long length = transfer.ContentLength();
    // A length beyond what a report can carry is reported as the largest one, never as its low
    // bits, so that a receiver that checks it is not told of a small file.
    constexpr long long kLargestReport = std::numeric_limits<ULONG>::max();
    const auto expected = static_cast<ULONG>(std::clamp<long long>(length, 0, kLargestReport));
    if (!Report(0, expected, BINDSTATUS_BEGINDOWNLOADDATA)) return E_ABORT;

    std::vector<char> block(256 * 1024);
    ULONG received = 0;
    for (;;) {
      std::size_t got = 0;
      const CURLcode result = transfer.ReadArrived(block.data(), block.size(), &got);
      if (result != CURLE_OK) return platform::net::MonikerResultFrom(result, 0);
      if (got == 0) break;
      if (!file.Write(block.data(), got)) return FromErrno(file.error(), file.path());
      received += static_cast<ULONG>(got);
      if (!Report(received, expected, BINDSTATUS_DOWNLOADINGDATA)) return E_ABORT;
    }
    if (!Report(received, received, BINDSTATUS_ENDDOWNLOADDATA)) return E_ABORT;
    if (!file.Commit(target)) return FromErrno(file.error(), file.path());
    return S_OK;
  }

 private:
  bool Report(ULONG progress, ULONG progressMax, ULONG status) {
    return callback_ == nullptr ||
           SUCCEEDED(callback_->OnProgress(progress, progressMax, status, url_));
  }

  LPCWSTR url_;
  IBindStatusCallback* callback_;
};

}  // namespace

HRESULT URLDownloadToFileW(IUnknown* /*caller*/, LPCWSTR url, LPCWSTR fileName, DWORD /*reserved*/,
                           IBindStatusCallback* callback) {
  if (url == nullptr || fileName == nullptr || *fileName == L'\0') return E_INVALIDARG;
  const std::string address = platform::ToUtf8(url);
  if (!IsWebUrl(address))
    return address.find("://") == std::string::npos ? INET_E_INVALID_URL : INET_E_UNKNOWN_PROTOCOL;

  // The target byte for byte; a name that no file can hold is refused, never written as another.
  std::string target;
  if (!platform::NativePath(fileName, target)) return HRESULT_FROM_WIN32(GetLastError());

  if (callback != nullptr) callback->OnStartBinding(0, nullptr);
  const HRESULT result = Download(url, callback).Run(address, target);
  if (callback != nullptr) callback->OnStopBinding(result, nullptr);
  return result;
}

BOOL DeleteUrlCacheEntryW(LPCWSTR /*url*/) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}
