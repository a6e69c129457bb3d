// Helpers of the network tests: a clean proxy environment, a recording bind-status callback.
#pragma once

#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/net.h"
#include "platform/registry/registry.h"
#include "tests/support/http/squid_proxy.h"
#include "tests/support/scratch/scratch.h"

namespace nettest {

inline std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Sets environment variables for its lifetime and restores them after. Starts with an empty
// registry of its own and every proxy variable cleared, so that the machine's and the user's
// settings never reach a test.
class ScopedEnvironment {
 public:
  ScopedEnvironment() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"})
      Unset(name);
  }
  ~ScopedEnvironment() {
    // Last set, first restored: a variable set twice gets back what it held before the first.
    while (!variables_.empty()) variables_.pop_back();
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value) {
    variables_.emplace_back(name.c_str(), value);
  }
  void Unset(const std::string& name) { variables_.emplace_back(name.c_str(), std::nullopt); }

 private:
  // An empty registry of its own; it also clears http_proxy and HTTP_PROXY.
  testing_support::ScopedRegistry registry_;
  std::deque<testing_support::ScopedEnv> variables_;
};

// Values of the current user's Internet Settings in the registry (give each test its own
// registry with ScopedEnvironment first).
inline constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

inline LONG SetInternetSetting(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, KEY_ALL_ACCESS, &key,
                                   nullptr))
    return error;
  platform::RegKeyCloser closer(key);
  return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

inline LONG SetInternetSetting(const wchar_t* name, DWORD value) {
  return SetInternetSetting(name, REG_DWORD, &value, sizeof value);
}

inline LONG SetInternetSetting(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
  return SetInternetSetting(name, type, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Sets the process-wide time-outs for its lifetime.
class ScopedTimeouts {
 public:
  ScopedTimeouts(DWORD connectMs, DWORD receiveMs) {
    DWORD size = sizeof connect_;
    InternetQueryOptionW(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_, &size);
    size = sizeof receive_;
    InternetQueryOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_, &size);
    InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    InternetSetOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof receiveMs);
  }
  ~ScopedTimeouts() {
    InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_, sizeof connect_);
    InternetSetOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_, sizeof receive_);
  }
  ScopedTimeouts(const ScopedTimeouts&) = delete;
  ScopedTimeouts& operator=(const ScopedTimeouts&) = delete;

 private:
  DWORD connect_ = 0;
  DWORD receive_ = 0;
};

struct ProgressReport {
  ULONG progress;
  ULONG progressMax;
  ULONG status;
  std::wstring text;
  std::chrono::steady_clock::time_point when;
};

// Records every progress report; can abort the download from a chosen report on.
class RecordingCallback : public IBindStatusCallback {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT OnStartBinding(DWORD, IBinding*) override {
    ++starts;
    return S_OK;
  }
  HRESULT GetPriority(LONG*) override { return S_OK; }
  HRESULT OnLowResource(DWORD) override { return S_OK; }
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR text) override {
    reports.push_back({progress, progressMax, status, text ? text : L"",
                       std::chrono::steady_clock::now()});
    return abortAt && reports.size() >= *abortAt ? E_ABORT : S_OK;
  }
  HRESULT OnStopBinding(HRESULT result, LPCWSTR) override {
    stops.push_back(result);
    return S_OK;
  }
  HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  std::vector<ULONG> Statuses() const {
    std::vector<ULONG> codes;
    for (const auto& report : reports) codes.push_back(report.status);
    return codes;
  }

  std::vector<ProgressReport> reports;
  int starts = 0;
  std::vector<HRESULT> stops;
  std::optional<std::size_t> abortAt;
};

// A body of `size` bytes that is not one repeated byte, so that misplaced blocks show.
inline std::string PatternBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

}  // namespace nettest
