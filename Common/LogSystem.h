// What the debug log needs from the operating system: its files, the lock shared by processes,
// the clock, process and thread ids, and random bytes. Failing calls set the thread's last error
// to a Win32 error number, as the log reports them.
#pragma once

#include <chrono>
#include <cstdint>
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

// An open log or key file. Closed by the destructor.
class LogFileHandle {
 public:
  LogFileHandle() = default;
  LogFileHandle(LogFileHandle&& other) noexcept;
  LogFileHandle& operator=(LogFileHandle&& other) noexcept;
  LogFileHandle(const LogFileHandle&) = delete;
  LogFileHandle& operator=(const LogFileHandle&) = delete;
  ~LogFileHandle();

  // Opens for reading and writing, creating the file when it is missing with the access given
  // (never readable or writable by others).
  static LogFileHandle OpenAlways(const std::wstring& path, const LogFileAccess& access);
  // Opens an existing file for reading.
  static LogFileHandle OpenExisting(const std::wstring& path);

  bool IsValid() const { return fd_ >= 0; }
  bool Size(std::uint64_t& size) const;
  // Reads up to data.size() bytes at offset; `read` says how many came.
  bool ReadAt(std::uint64_t offset, std::span<BYTE> data, std::size_t& read) const;
  bool WriteAt(std::uint64_t offset, std::span<const BYTE> data, std::size_t& written);
  // Moves the file pointer to the end of the file and writes there.
  bool SeekToEnd();
  bool Write(std::span<const BYTE> data, std::size_t& written);
  void Close();

 private:
  explicit LogFileHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Deletes a file; TRUE only when it is gone afterwards.
bool DeleteLogPath(const std::wstring& path);
// Moves a file, replacing the target.
bool MoveLogPath(const std::wstring& from, const std::wstring& to);
// Gives a new log file its owner-only or group mode (best effort, on the path).
bool ApplyLogFileAccess(const std::wstring& path, const LogFileAccess& access);
// The group id of a group name, for a shared log.
std::optional<gid_t> LookUpLogGroup(const std::string& name);

// A mutex shared by name across processes: a lock file held with flock, plus an in-process mutex
// so that threads of one process exclude each other too.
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

// Local wall-clock time, as the log's prefix and rotated names show it.
struct LogLocalTime {
  int year, month, day, hour, minute, second, milliseconds;
};
LogLocalTime GetLogLocalTime();
// Milliseconds since boot, wrapping at 2^32.
DWORD GetLogTickCount();
DWORD GetLogProcessId();
DWORD GetLogThreadId();
// Fills the buffer from the system's random source; false (last error set) when it cannot.
bool FillRandomBytes(std::span<BYTE> out);
// Wipes secret bytes so that the compiler cannot drop the store.
void WipeSecret(std::span<BYTE> bytes);
