#include "Common/LogFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cwchar>
#include <new>
#include <vector>

#include "Common/WideFormat.h"
#include "platform/access/access.h"
#include "platform/error/last_error.h"
#include "platform/process/process.h"
#include "platform/random/random.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

constexpr wchar_t kLineEnd[] = L"\r\n";
// The message gets what the prefix leaves of the line, less the line end.
constexpr std::size_t kMessageRoom = kLogLineCapacity - 3;
// Old files that timestamp rotation keeps apart within one second before it gives up.
constexpr int kMaxRotationsPerSecond = 100;

std::atomic<DWORD> g_previousTick{0};

bool IsSetUp() { return GetLogFileState().enabled.load() != 0; }

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

// "DebugLog" is 1: with no default path, GetDebugLogPathW answers the switch alone.
bool DebugLogSwitchOn() {
  std::wstring unused;
  return GetDebugLogPathW(unused, 0, L"") == 1;
}

// The file the next line goes to, or nothing when path mode 1's switch is off.
bool ChooseLogPath(const LogFileState& state, std::wstring& path) {
  if (state.pathMode != kLogPathFromRegistry) {
    path = state.logPath;
    return true;
  }
  return GetDebugLogPathW(path, MAX_PATH, state.logPath) == 1;
}

platform::File OpenAndCheck(const std::wstring& path, bool& rotate, bool& newFile) {
  platform::File file =
      platform::File::Open(path, platform::GENERIC_READ | platform::GENERIC_WRITE,
                           platform::FILE_SHARE_READ, platform::OPEN_ALWAYS,
                           GetLogFileState().access.CreateMode());
  if (!file) return file;
  const int usable = LogCheckHeader(file, rotate, newFile);
  if (newFile) {
    // A new file gets its access whatever becomes of the line, or the next writer of a shared
    // group could not use it; through the handle, as the path may name another file by now.
    const DWORD error = GetLastError();
    GrantLogFileAccess(file);
    SetLastError(error);
  }
  if (!usable) file.Close();
  return file;
}

// A line as UTF-8, zero-padded to a multiple of the payload: on the stack when that takes at most
// 256 bytes, as almost every line does, and in a heap block otherwise.
class StagedLine {
 public:
  StagedLine() = default;
  StagedLine(const StagedLine&) = delete;
  StagedLine& operator=(const StagedLine&) = delete;

  // False when no heap block could be had.
  bool Stage(std::wstring_view line, int payload) {
    try {
      const std::size_t length = platform::Utf8Length(line);
      padded_ = (length + payload - 1) / payload * payload;
      BYTE* out = stack_.data();
      if (padded_ > kOnStack) {
        heap_.assign(padded_, 0);
        out = heap_.data();
      }
      platform::ToUtf8Into(line, std::span(reinterpret_cast<char*>(out), length));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::span<const BYTE> Text() const {
    return {padded_ > kOnStack ? heap_.data() : stack_.data(), padded_};
  }

 private:
  static constexpr std::size_t kOnStack = 256;
  std::array<BYTE, kOnStack + 1> stack_{};
  std::vector<BYTE> heap_;
  std::size_t padded_ = 0;
};

// Opens the log file, appends the line's records and closes the file again.
DWORD WriteLineToFile(LogFileState& state, const std::wstring& path, const wchar_t* line) {
  bool newFile = false;
  StagedLine staged;
  LogSessionKey key{};
  int cipherType = 0;
  int payload = 0;
  platform::File file;
  {
    // The key state is shared with every writer of the process, whatever the lock mode.
    std::lock_guard keyLock(state.keyMutex);
    SetLastError(ERROR_SUCCESS);
    file = LogOpenFileW(path, newFile);
    if (!file) return LastErrorOr(kLogOpenFailed);
    const std::size_t length = wcsnlen(line, kLogLineCapacity);
    if (length == 0 || length == kLogLineCapacity) return ERROR_INVALID_PARAMETER;
    cipherType = state.cipherType;
    if (!GetRecordPayloadSize(payload, cipherType)) return ERROR_INVALID_PARAMETER;
    if (!staged.Stage(std::wstring_view(line, length), payload)) return ERROR_INVALID_PARAMETER;
    key = state.sessionKey;
  }
  XteaCrypt(nullptr, key.data(), static_cast<int>(key.size()), 0);
  const DWORD result = LogFileWriteRecords(file, staged.Text(), cipherType, key, payload);
  platform::SecureZeroMemory(key);
  return result;
}

}  // namespace

DWORD LogToFile(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const DWORD result = LogToFileV(format, args);
  va_end(args);
  return result;
}

DWORD LogToFileV(const wchar_t* format, va_list args) {
  const LogFileState& state = GetLogFileState();
  if (!IsSetUp()) return ERROR_NOT_READY;
  if (state.pathMode == kLogPathFromRegistry && !DebugLogSwitchOn()) return ERROR_SUCCESS;
  wchar_t line[kLogLineCapacity] = {};
  DWORD prefixLength = 0;
  if (!FormatLogPrefix(line, &prefixLength) || prefixLength >= kMessageRoom) {
    return ERROR_INVALID_PARAMETER;
  }
  FormatWideTruncatedV(line + prefixLength, kMessageRoom - prefixLength, format, args);
  const std::size_t length = std::wcslen(line);
  std::wcsncat(line, kLineEnd, kLogLineCapacity - 1 - length);
  return LogFileWriteLine(line);
}

int FormatLogPrefix(wchar_t* buffer, DWORD* length) {
  if (buffer == nullptr || length == nullptr) return 0;
  LogPrefixFields fields{};
  fields.processId = platform::GetCurrentProcessId();
  fields.threadId = platform::GetCurrentThreadId();
  platform::GetLocalTime(&fields.time);
  const DWORD tick = platform::GetTickCount();
  const DWORD previous = g_previousTick.exchange(tick);
  fields.distance = previous == 0 ? 0 : tick - previous;
  return FormatLogPrefixFields(buffer, length, fields);
}

int FormatLogPrefixFields(wchar_t* buffer, DWORD* length, const LogPrefixFields& fields) {
  if (buffer == nullptr || length == nullptr) return 0;
  const int hour24 = fields.time.wHour;
  const wchar_t* marker = hour24 < 12 ? L"AM" : L"PM";
  const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  const int written = FormatWideTruncated(
      buffer, kLogPrefixCapacity, L"[%02d%02d %s %02d:%02d:%02d.%03d][P:%05d][T:%05d][%06d]",
      fields.time.wMonth, fields.time.wDay, marker, hour12, fields.time.wMinute,
      fields.time.wSecond, fields.time.wMilliseconds, static_cast<int>(fields.processId),
      static_cast<int>(fields.threadId), static_cast<int>(fields.distance));
  if (written < 0) return 0;
  const std::size_t measured = std::wcslen(buffer);
  *length = static_cast<DWORD>(measured);
  return measured < kLogPrefixCapacity ? 1 : 0;
}

DWORD LogFileWriteLine(const wchar_t* line) {
  LogFileState& state = GetLogFileState();
  if (!IsSetUp()) return ERROR_NOT_READY;
  if (line == nullptr) return ERROR_INVALID_PARAMETER;
  std::wstring path;
  if (!ChooseLogPath(state, path)) return ERROR_SUCCESS;

  LogLockGuard lock = LockLog();
  if (!lock.Held()) return kLogLockTimedOut;
  if (!IsSetUp()) return ERROR_NOT_READY;

  return WriteLineToFile(state, path, line);
}

DWORD LogFileWriteRecords(platform::File& file, std::span<const BYTE> text, int cipherType,
                          const LogSessionKey& sessionKey, int payload) {
  if (!file || text.empty() || payload <= 0 || text.size() % payload != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!IsSetUp()) return ERROR_FUNCTION_FAILED;
  std::array<BYTE, kLogRecordSize> record{};
  for (std::size_t offset = 0; offset < text.size(); offset += payload) {
    int consumed = 0;
    if (!EncryptLogRecord(record, sessionKey, text.subspan(offset), cipherType, consumed)) {
      return kLogEncryptionFailed;
    }
    ULONGLONG end = 0;
    if (!file.SeekToEnd(&end)) return GetLastError();
    if (!file.Write(record)) {
      // A record cut short would shift every later one out of step: the file goes back to its
      // last whole record.
      const DWORD error = LastErrorOr(kLogWriteFault);
      file.Truncate(end);
      return error;
    }
  }
  return ERROR_SUCCESS;
}

platform::File LogOpenFileW(const std::wstring& path, bool& newFile) {
  newFile = false;
  if (path.empty() || !IsSetUp()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  bool rotate = false;
  platform::File file = OpenAndCheck(path, rotate, newFile);
  if (!rotate) return file;
  file.Close();
  std::wstring oldName;
  if (!LogRotateW(GetLogFileState().rotationMode, path, oldName)) return {};
  // A second rotation request is not acted on.
  return OpenAndCheck(path, rotate, newFile);
}

BOOL LogRotateW(int mode, const std::wstring& path, std::wstring& oldName) {
  oldName.clear();
  if (path.empty()) return FALSE;
  wchar_t name[MAX_PATH] = {};
  switch (mode) {
    case kLogRotateDelete: {
      const BOOL deleted = platform::DeleteFile(path);
      const DWORD deleteError = GetLastError();
      if (platform::GetFileAttributes(path) != platform::INVALID_FILE_ATTRIBUTES ||
          GetLastError() != ERROR_FILE_NOT_FOUND) {
        // The file stays: tell why the delete failed (32 while another opener holds it).
        if (!deleted) SetLastError(deleteError);
        return FALSE;
      }
      oldName = path;
      return TRUE;
    }
    case kLogRotateOldFile:
      if (FormatWideTruncated(name, MAX_PATH, L"%s.old.log", path.c_str()) < 0) return FALSE;
      oldName = name;
      platform::DeleteFile(oldName);
      return platform::MoveFileEx(path, oldName, platform::MOVEFILE_REPLACE_EXISTING);
    case kLogRotateTimestamp: {
      platform::SYSTEMTIME now{};
      platform::GetLocalTime(&now);
      wchar_t stamp[16] = {};
      if (FormatWideTruncated(stamp, 16, L"%.4d%.2d%.2d%.2d%.2d%.2d", now.wYear, now.wMonth,
                              now.wDay, now.wHour, now.wMinute, now.wSecond) < 0) {
        return FALSE;
      }
      // A second rotation within the same second must not overwrite the first one's records:
      // such a file gets a counter after its time.
      for (int n = 1; n <= kMaxRotationsPerSecond; ++n) {
        const int length = n == 1 ? FormatWideTruncated(name, MAX_PATH, L"%s.%s.log", path.c_str(),
                                                        stamp)
                                  : FormatWideTruncated(name, MAX_PATH, L"%s.%s-%d.log",
                                                        path.c_str(), stamp, n);
        if (length < 0) return FALSE;
        if (platform::MoveFileEx(path, name, 0)) {
          oldName = name;
          return TRUE;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

BOOL GrantLogFileAccess(const platform::File& file) {
  return platform::ApplyFileAccess(file, GetLogFileState().access);
}

void LogLockGuard::Unlock() {
  if (shared_) {
    shared_->Unlock();
    shared_.reset();
  }
  if (process_.owns_lock()) process_.unlock();
}

LogLockGuard LockLog() {
  LogFileState& state = GetLogFileState();
  LogLockGuard guard;
  if (state.lockMode == kLogLockProcess) {
    if (state.criticalSectionInitialized.load() == 1) {
      guard.process_ = std::unique_lock(state.criticalSection);
    }
  } else if (state.lockMode == kLogLockShared) {
    std::shared_ptr<platform::NamedMutex> mutex;
    {
      std::lock_guard lock(state.mutexGuard);
      mutex = state.mutex;
    }
    if (mutex) {
      if (mutex->LockFor(kLogLockWait)) {
        guard.shared_ = std::move(mutex);
      } else {
        guard.timedOut_ = true;
      }
    }
  }
  return guard;
}

void ShutdownLog() {
  LogFileState& state = GetLogFileState();
  state.enabled.store(0);
  if (state.shutdownDone.exchange(1) != 0) return;
  state.criticalSectionInitialized.store(0);
  std::lock_guard lock(state.mutexGuard);
  state.mutex.reset();
}

int GetDebugLogPathW(std::wstring& out, DWORD capacity, const std::wstring& defaultPath) {
  out.clear();
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDebugLogKey, 0, KEY_READ, &opened) != 0 || !opened) {
    return 0;
  }
  platform::RegKeyCloser key(opened);
  DWORD enabled = 0;
  DWORD size = sizeof(enabled);
  if (RegQueryValueExW(key.Get(), kDebugLogValue, nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&enabled), &size) != 0 ||
      enabled != 1) {
    return 0;
  }
  if (defaultPath.empty() || capacity == 0) return 1;

  std::vector<wchar_t> folder(capacity, L'\0');
  size = static_cast<DWORD>((capacity - 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key.Get(), kDebugLogPathValue, nullptr, nullptr,
                       reinterpret_cast<BYTE*>(folder.data()), &size) != 0) {
    // A cut path names another file: nothing is written rather than that.
    if (defaultPath.size() >= capacity) return 0;
    out = defaultPath;
    return 1;
  }
  // The configured file name, in the configured folder.
  const std::size_t slash = defaultPath.rfind(L'/');
  if (slash == std::wstring::npos || slash + 1 == defaultPath.size()) return 0;
  std::wstring path = folder.data();
  path += defaultPath.substr(slash);
  if (path.size() >= capacity) return 0;
  out = std::move(path);
  return 1;
}

int GetDebugLogPathA(std::string& out, const std::string& defaultPath) {
  std::wstring wide;
  const int result = GetDebugLogPathW(wide, MAX_PATH, platform::FromUtf8(defaultPath));
  out = platform::ToUtf8(wide);
  return result;
}
