// The debug log's process-wide state, shared by the file format and the file writer. It starts
// "not set up": nothing in the program sets it up, so the log writes nothing unless a caller (a
// test, a diagnostic build) does so through SetUpLogFile.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Common/XteaCrypt.h"
#include "platform/access/access.h"
#include "platform/sync/sync.h"
#include "platform/types/win_types.h"

using LogIdentity = std::array<BYTE, 16>;
using LogSessionKey = std::array<BYTE, 32>;

// Rotation modes: what happens to a log file that is too large or belongs to another key.
inline constexpr int kLogRotateDelete = 1;
inline constexpr int kLogRotateOldFile = 2;   // "<path>.old.log", replacing an older one
inline constexpr int kLogRotateTimestamp = 3;  // "<path>.YYYYMMDDhhmmss.log", then "-2", "-3" ...

// Lock modes: how writers of one file are kept apart.
inline constexpr int kLogLockNone = 1;
inline constexpr int kLogLockProcess = 2;  // threads of this process
inline constexpr int kLogLockShared = 3;   // every process that uses the same lock file

// Path modes: 1 takes the log's folder from the registry switch; any other value uses the path.
inline constexpr int kLogPathFromRegistry = 1;

struct LogFileState {
  std::atomic<int> enabled{0};
  std::wstring logPath;
  std::wstring keyFilePath;
  std::atomic<int> shutdownDone{0};
  int pathMode = 0;
  DWORD sizeLimit = 0;
  LogIdentity identity{};
  int rotationMode = 0;
  int lockMode = 0;
  platform::FileAccess access;

  // The key state: which header was adopted last and its session key, held wrapped under the
  // default XTEA key. The writer changes it with keyMutex held, whatever the lock mode.
  std::mutex keyMutex;
  DWORD counter = 0;
  WORD keyNumber = 0;
  int cipherType = 0;
  LogSessionKey sessionKey{};
  // The session key as the header last adopted or written holds it (wrapped under the key-file
  // key). A writer that starts a file keeps its old counter, so another writer's file can carry
  // the counter this state holds: only these bytes tell that file's key from the one held here.
  LogSessionKey headerSessionKey{};

  // Lock mode 2: the process's lock and whether it is usable.
  std::mutex criticalSection;
  std::atomic<int> criticalSectionInitialized{0};
  // Lock mode 3: the shared lock. Guarded by mutexGuard because ShutdownLog may drop it.
  std::mutex mutexGuard;
  std::shared_ptr<platform::NamedMutex> mutex;
};

// The one instance.
LogFileState& GetLogFileState();

// What a caller gives to set the log up.
struct LogFileConfig {
  std::wstring logPath;
  std::wstring keyFilePath;
  int pathMode = 0;
  DWORD sizeLimit = 4u << 20;
  LogIdentity identity{};
  int rotationMode = kLogRotateOldFile;
  int lockMode = kLogLockProcess;
  // Lock mode 3: the lock file; empty means the log path followed by ".lock".
  std::wstring lockPath;
  // A group whose members may read and write the log files; empty: the owner only.
  std::string sharedGroup;
  // The key that wraps the key-file key and the session key in memory; by default the value it
  // has always had.
  XteaKey wrapKey = kXteaDefaultKeyInitial;
};

// Fills the state from the configuration and enables the log. Call it before any thread writes.
// Returns 0, 87 for an empty log or key-file path, 1332 for an unknown group, or the error of
// creating the lock file.
DWORD SetUpLogFile(const LogFileConfig& config);
