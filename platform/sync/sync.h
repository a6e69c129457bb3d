// A mutex shared by name across processes, where the original platform has named mutexes: the
// name is a lock file whose first byte is held with an open-file-description lock, plus an
// in-process mutex so that the threads of one process exclude each other too. A holder that dies
// releases it.
// Failing calls set the thread's last error (platform/error).
#pragma once

#include "platform/access/access.h"
#include "platform/files/files.h"

#include <chrono>
#include <mutex>
#include <string_view>

namespace platform {

class NamedMutex {
 public:
  // Creates (or opens) the lock file and gives it the mode and group of `access` where this
  // process may (as the file's owner). IsValid() tells whether the file could be opened, the
  // last error why not.
  NamedMutex(std::wstring_view lockPath, const FileAccess& access);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool IsValid() const { return file_.IsOpen(); }
  // Waits at most `timeout`; false when the mutex could not be taken in time.
  bool LockFor(std::chrono::milliseconds timeout);
  void Unlock();

 private:
  std::timed_mutex local_;
  File file_;
};

}  // namespace platform
