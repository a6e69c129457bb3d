// What the debug log needs from the operating system beyond platform/: who may use its files, a
// lock shared by processes, random bytes for session keys, and wiping secrets. Failing calls set
// the thread's last error to a Win32 error number.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

#include "platform/types/win_types.h"

// Who may use a log file besides its owner: nobody, or the members of one group.
struct LogFileAccess {
  std::optional<gid_t> sharedGroup;
};

// The mode a new log file is created with: 0600, or 0660 with a shared group.
mode_t LogCreateMode(const LogFileAccess& access);
// Gives a new log file its group and mode, whatever the umask took away (best effort).
bool ApplyLogFileAccess(const std::wstring& path, const LogFileAccess& access);
// The group id of a group name, for a shared log.
std::optional<gid_t> LookUpLogGroup(const std::string& name);

// A mutex shared by name across processes: a lock file held with flock, plus an in-process mutex
// so that threads of one process exclude each other too. A holder that dies releases it.
class NamedMutex {
 public:
  // Creates (or opens) the lock file; IsValid() tells whether that worked.
  NamedMutex(const std::wstring& lockPath, const LogFileAccess& access);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  bool IsValid() const { return fd_ >= 0; }
  // Waits at most `timeout`; false when the mutex could not be taken in time.
  bool LockFor(std::chrono::milliseconds timeout);
  void Unlock();

 private:
  std::timed_mutex local_;
  int fd_ = -1;
};

// Fills the buffer from the system's random source; false (last error set) when it cannot.
bool FillRandomBytes(std::span<BYTE> out);
// Wipes secret bytes so that the compiler cannot drop the store.
void WipeSecret(std::span<BYTE> bytes);
