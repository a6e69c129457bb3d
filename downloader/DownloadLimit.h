// How many bytes one download may bring. A file whose size the update information gives may not
// exceed that size; the update information and the digest file, whose sizes are not known before
// they arrive, may not exceed what their readers accept. A download that announces or brings more
// is cut off and fails like any failed transfer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/net/net.h"

// The engine reads no larger update information.
inline constexpr std::uint64_t kMaxUpdateInfoBytes = 8 * 1024 * 1024;
// A digest file is a signed cabinet of one short line. Its readers accept a stored line of at
// most 256 bytes, a header reserve of at most 60000 bytes, the fixed headers, a name of under 260
// bytes and an 8-byte header for each of at most 65535 data blocks: under 572 KiB, which leaves
// the rest of 1 MiB to the signature with its certificates and time stamp (real ones are a few
// KiB all told).
inline constexpr std::uint64_t kMaxDigestFileBytes = 1024 * 1024;
// Any other file of which the update information says nothing: the largest size a record gives.
inline constexpr std::uint64_t kMaxUnlistedFileBytes = 0xFFFFFFFF;

// The most bytes that the download into a file of this name may bring; expectedSize is the size
// of its update record (0: none).
std::uint64_t DownloadSizeLimit(std::wstring_view fileName, DWORD expectedSize);

// Hands a URL download's reports on to `inner` (when there is one) and stops the download, which
// then returns E_ABORT, as soon as it announces or brings more than `limit` bytes.
class SizeLimitedCallback final : public IBindStatusCallback {
 public:
  SizeLimitedCallback(IBindStatusCallback* inner, std::uint64_t limit)
      : inner_(inner), limit_(limit) {}
  ~SizeLimitedCallback() override = default;
  SizeLimitedCallback(const SizeLimitedCallback&) = delete;
  SizeLimitedCallback& operator=(const SizeLimitedCallback&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT GetPriority(LONG* priority) override;
  HRESULT OnLowResource(DWORD reserved) override;
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                     LPCWSTR statusText) override;
  HRESULT OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) override;
  HRESULT OnDataAvailable(DWORD bscf, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT OnObjectAvailable(REFIID riid, IUnknown* object) override;

 private:
  IBindStatusCallback* inner_;
  std::uint64_t limit_;
  // The reports count in 32 bits; the steps between them add up to the true count.
  ULONG lastProgress_ = 0;
  std::uint64_t received_ = 0;
};
