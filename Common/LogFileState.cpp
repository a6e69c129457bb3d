#include "Common/LogFileState.h"

#include <cstdlib>

#include "Common/LogFile.h"
#include "platform/error/last_error.h"
#include "platform/random/random.h"

namespace {

constexpr DWORD kUnknownGroup = 1332;  // ERROR_NONE_MAPPED

}  // namespace

LogFileState& GetLogFileState() {
  static LogFileState state;
  // Registered after the state is built, so ShutdownLog runs at exit before it is destroyed.
  static const bool shutdownRegistered = (std::atexit(ShutdownLog), true);
  (void)shutdownRegistered;
  return state;
}

namespace {
// Builds the state and registers ShutdownLog when the program starts.
[[maybe_unused]] const bool g_stateReady = (GetLogFileState(), true);
}  // namespace

DWORD SetUpLogFile(const LogFileConfig& config) {
  if (config.logPath.empty() || config.keyFilePath.empty()) return ERROR_INVALID_PARAMETER;
  platform::FileAccess access;
  if (!config.sharedGroup.empty()) {
    access.sharedGroup = platform::LookUpGroup(config.sharedGroup);
    if (!access.sharedGroup) return kUnknownGroup;
  }
  std::shared_ptr<platform::NamedMutex> mutex;
  if (config.lockMode == kLogLockShared) {
    const std::wstring lockPath =
        config.lockPath.empty() ? config.logPath + L".lock" : config.lockPath;
    mutex = std::make_shared<platform::NamedMutex>(lockPath, access);
    if (!mutex->IsValid()) return GetLastError();
  }

  LogFileState& state = GetLogFileState();
  state.enabled.store(0);
  state.logPath = config.logPath;
  state.keyFilePath = config.keyFilePath;
  state.pathMode = config.pathMode;
  state.sizeLimit = config.sizeLimit;
  state.identity = config.identity;
  state.rotationMode = config.rotationMode;
  state.lockMode = config.lockMode;
  state.access = access;
  {
    std::lock_guard lock(state.keyMutex);
    state.counter = 0;
    state.keyNumber = 0;
    state.cipherType = 0;
    platform::SecureZeroMemory(state.sessionKey);
    state.headerSessionKey.fill(0);
  }
  state.criticalSectionInitialized.store(config.lockMode == kLogLockProcess ? 1 : 0);
  {
    std::lock_guard lock(state.mutexGuard);
    state.mutex = std::move(mutex);
  }
  SetXteaDefaultKey(config.wrapKey);
  state.shutdownDone.store(0);
  state.enabled.store(1);
  return ERROR_SUCCESS;
}
