#include "Common/LogFile.h"

#include <atomic>
#include <cwchar>
#include <new>

#include "Common/WideFormat.h"
#include "platform/error/last_error.h"
#include "platform/text/text.h"

namespace {

constexpr wchar_t kLineEnd[] = L"\r\n";
// The message gets what the prefix leaves of the line, less the line end.
constexpr std::size_t kMessageRoom = kLogLineCapacity - 3;

std::atomic<DWORD> g_previousTick{0};

bool IsSetUp() { return GetLogFileState().enabled.load() != 0; }

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

// The file the next line goes to, or nothing when path mode 1's switch is off.
bool ChooseLogPath(const LogFileState& state, std::wstring& path) {
  if (state.pathMode != kLogPathFromRegistry) {
    path = state.logPath;
    return true;
  }
  return GetDebugLogPathW(path, MAX_PATH, state.logPath) == 1;
}

LogFileHandle OpenAndCheck(const std::wstring& path, bool& rotate, bool& newFile) {
  LogFileHandle file = LogFileHandle::OpenAlways(path, GetLogFileState().access);
  if (!file.IsValid()) return file;
  if (!LogCheckHeader(file, rotate, newFile)) file.Close();
  return file;
}

// The line as UTF-8, zero-padded to a multiple of the payload.
bool StageLine(std::wstring_view line, int payload, std::string& staged) {
  try {
    staged = platform::ToUtf8(line);
    const std::size_t padded = (staged.size() + payload - 1) / payload * payload;
    staged.resize(padded, '\0');
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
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
  if (state.pathMode == kLogPathFromRegistry) {
    std::wstring unused;
    if (GetDebugLogPathW(unused, 0, L"") != 1) return ERROR_SUCCESS;
  }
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
  fields.processId = GetLogProcessId();
  fields.threadId = GetLogThreadId();
  fields.time = GetLogLocalTime();
  const DWORD tick = GetLogTickCount();
  const DWORD previous = g_previousTick.exchange(tick);
  fields.distance = previous == 0 ? 0 : tick - previous;
  return FormatLogPrefixFields(buffer, length, fields);
}

int FormatLogPrefixFields(wchar_t* buffer, DWORD* length, const LogPrefixFields& fields) {
  if (buffer == nullptr || length == nullptr) return 0;
  const int hour24 = fields.time.hour;
  const wchar_t* marker = hour24 < 12 ? L"AM" : L"PM";
  const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  const int written = FormatWideTruncated(
      buffer, kLogPrefixCapacity, L"[%02d%02d %s %02d:%02d:%02d.%03d][P:%05d][T:%05d][%06d]",
      fields.time.month, fields.time.day, marker, hour12, fields.time.minute, fields.time.second,
      fields.time.milliseconds, static_cast<int>(fields.processId),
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

  bool newFile = false;
  std::string staged;
  LogSessionKey key{};
  int cipherType = 0;
  int payload = 0;
  LogFileHandle file;
  {
    // The key state is shared with every writer of the process, whatever the lock mode.
    std::lock_guard keyLock(state.keyMutex);
    SetLastError(ERROR_SUCCESS);
    file = LogOpenFile(path, newFile);
    if (!file.IsValid()) return LastErrorOr(kLogOpenFailed);
    const std::size_t length = wcsnlen(line, kLogLineCapacity);
    if (length == 0 || length == kLogLineCapacity) return ERROR_INVALID_PARAMETER;
    cipherType = state.cipherType;
    if (!GetRecordPayloadSize(payload, cipherType)) return ERROR_INVALID_PARAMETER;
    if (!StageLine(std::wstring_view(line, length), payload, staged)) {
      return ERROR_INVALID_PARAMETER;
    }
    key = state.sessionKey;
  }
  XteaCrypt(nullptr, key.data(), static_cast<int>(key.size()), 0);
  const DWORD result = LogFileWriteRecords(
      file, std::span(reinterpret_cast<const BYTE*>(staged.data()), staged.size()), cipherType,
      key, payload);
  WipeSecret(key);
  file.Close();
  if (newFile) GrantLogFileAccess(path);
  return result;
}

DWORD LogFileWriteRecords(LogFileHandle& file, std::span<const BYTE> text, int cipherType,
                          const LogSessionKey& sessionKey, int payload) {
  if (!file.IsValid() || text.empty() || payload <= 0 || text.size() % payload != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!IsSetUp()) return ERROR_FUNCTION_FAILED;
  std::array<BYTE, kLogRecordSize> record{};
  for (std::size_t offset = 0; offset < text.size(); offset += payload) {
    int consumed = 0;
    if (!EncryptLogRecord(record, sessionKey, text.subspan(offset), cipherType, consumed)) {
      return kLogEncryptionFailed;
    }
    if (!file.SeekToEnd()) return GetLastError();
    std::size_t written = 0;
    SetLastError(ERROR_SUCCESS);
    if (!file.Write(record, written)) return LastErrorOr(kLogWriteFault);
    if (written < record.size()) return kLogWriteFault;
  }
  return ERROR_SUCCESS;
}

LogFileHandle LogOpenFile(const std::wstring& path, bool& newFile) {
  newFile = false;
  if (path.empty() || !IsSetUp()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  bool rotate = false;
  LogFileHandle file = OpenAndCheck(path, rotate, newFile);
  if (!rotate) return file;
  file.Close();
  std::wstring oldName;
  if (!LogRotate(GetLogFileState().rotationMode, path, oldName)) return {};
  // A second rotation request is not acted on.
  file = OpenAndCheck(path, rotate, newFile);
  return file;
}

BOOL LogRotate(int mode, const std::wstring& path, std::wstring& oldName) {
  oldName.clear();
  if (path.empty()) return FALSE;
  switch (mode) {
    case kLogRotateDelete:
      if (!DeleteLogPath(path)) return FALSE;
      oldName = path;
      return TRUE;
    case kLogRotateOldFile: {
      std::wstring name = path + L".old.log";
      if (name.size() >= MAX_PATH) return FALSE;
      oldName = name;
      DeleteLogPath(name);
      return MoveLogPath(path, name) ? TRUE : FALSE;
    }
    case kLogRotateTimestamp: {
      const LogLocalTime now = GetLogLocalTime();
      wchar_t name[MAX_PATH] = {};
      if (FormatWideTruncated(name, MAX_PATH, L"%s.%.4d%.2d%.2d%.2d%.2d%.2d.log", path.c_str(),
                              now.year, now.month, now.day, now.hour, now.minute,
                              now.second) < 0) {
        return FALSE;
      }
      oldName = name;
      return MoveLogPath(path, name) ? TRUE : FALSE;
    }
    default:
      return FALSE;
  }
}

BOOL GrantLogFileAccess(const std::wstring& path) {
  return ApplyLogFileAccess(path, GetLogFileState().access) ? TRUE : FALSE;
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
    std::shared_ptr<NamedMutex> mutex;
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
  (void)capacity, (void)defaultPath;
  return 0;  // the registry stand-in is not in yet
}

int GetDebugLogPathA(std::string& out, const std::string& defaultPath) {
  std::wstring wide;
  const int result = GetDebugLogPathW(wide, MAX_PATH, platform::FromUtf8(defaultPath));
  out = platform::ToUtf8(wide);
  return result;
}
