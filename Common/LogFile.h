// The file sink of the debug trace: puts a time-stamped prefix in front of a message and a line
// end behind it, and appends the line as enciphered records to the log file, under the log's lock,
// rotating the file when it is too large or belongs to another key. It writes only once the log
// has been set up (Common/LogFileState.h); otherwise every line ends with 21 (ERROR_NOT_READY).
#pragma once

#include <chrono>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "Common/LogFileFormat.h"
#include "Common/LogFileState.h"
#include "platform/files/files.h"
#include "platform/sync/sync.h"
#include "platform/time/time.h"
#include "platform/types/win_types.h"

inline constexpr std::size_t kLogLineCapacity = 2048;
inline constexpr std::size_t kLogPrefixCapacity = 2048;
// How long a writer waits for the shared lock of lock mode 3.
inline constexpr std::chrono::milliseconds kLogLockWait{1000};

inline constexpr DWORD kLogOpenFailed = 110;         // ERROR_OPEN_FAILED
inline constexpr DWORD kLogInternalError = 1359;     // ERROR_INTERNAL_ERROR
inline constexpr DWORD kLogEncryptionFailed = 6000;  // ERROR_ENCRYPTION_FAILED
inline constexpr DWORD kLogWriteFault = 29;          // ERROR_WRITE_FAULT
// The shared lock of lock mode 3 stayed taken for the whole wait: the line is given up, so that
// two writers never append to one file at once.
inline constexpr DWORD kLogLockTimedOut = 258;  // WAIT_TIMEOUT

// Registry switch of the log file (path mode 1), under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kDebugLogKey[] = L"Software\\Tervik\\LQW";
inline constexpr wchar_t kDebugLogValue[] = L"DebugLog";
inline constexpr wchar_t kDebugLogPathValue[] = L"DebugLogPath";

// Writes one line: the formatted message with the prefix and "\r\n". Returns 0 or an error number.
DWORD LogToFile(const wchar_t* format, ...);
DWORD LogToFileV(const wchar_t* format, va_list args);

// The line prefix "[MMDD AM hh:mm:ss.mmm][P:ppppp][T:ttttt][dddddd]": local time on a 12-hour
// clock, process and thread ids, and the milliseconds since the previous prefix of the process.
// Writes into a buffer of kLogPrefixCapacity characters; 1, or 0 when an argument is missing.
int FormatLogPrefix(wchar_t* buffer, DWORD* length);
struct LogPrefixFields {
  platform::SYSTEMTIME time;
  DWORD processId;
  DWORD threadId;
  DWORD distance;
};
// The formatting step of FormatLogPrefix, for given values.
int FormatLogPrefixFields(wchar_t* buffer, DWORD* length, const LogPrefixFields& fields);

// Writes a whole line (prefix and line end included) as records. Returns 0 or an error number.
DWORD LogFileWriteLine(const wchar_t* line);
// Appends the padded text (a multiple of `payload` bytes) as records at the end of the file.
DWORD LogFileWriteRecords(platform::File& file, std::span<const BYTE> text, int cipherType,
                          const LogSessionKey& sessionKey, int payload);
// Paths are of one kind here, so the open and the rotation have no ANSI twins.
//
// Opens or creates the log file and takes the header decision, rotating once when it asks for it.
// An invalid handle on failure, with the thread's last error telling why. `newFile` says whether
// the file was new (empty), also when the open failed after that; a new file has been given its
// access by then.
platform::File LogOpenFileW(const std::wstring& path, bool& newFile);
// Rotates the file by the mode; `oldName` receives the name the old file now has. Mode 1 fails
// (last error 32) while another opener denies deleting the file, which then stays.
BOOL LogRotateW(int mode, const std::wstring& path, std::wstring& oldName);
// Gives a new log file the access the log was set up with (owner, or owner and shared group),
// never access for everyone. Works on the open file, never by its path, which another could have
// replaced (by a link to a file of theirs, say) since it was opened.
BOOL GrantLogFileAccess(const platform::File& file);

// The log's lock, by the lock mode, held until the guard ends.
class LogLockGuard {
 public:
  LogLockGuard() = default;
  LogLockGuard(LogLockGuard&&) = default;
  LogLockGuard& operator=(LogLockGuard&&) = delete;
  ~LogLockGuard() { Unlock(); }
  // False only when lock mode 3's wait ran out.
  bool Held() const { return !timedOut_; }
  void Unlock();

 private:
  friend LogLockGuard LockLog();
  std::unique_lock<std::mutex> process_;
  std::shared_ptr<platform::NamedMutex> shared_;
  bool timedOut_ = false;
};
[[nodiscard]] LogLockGuard LockLog();

// The log path of path mode 1: 1 when the switch "DebugLog" is 1, with the path in `out` (the
// default path, or its file name in the folder "DebugLogPath"); otherwise 0, also when the path
// would not fit the capacity.
int GetDebugLogPathW(std::wstring& out, DWORD capacity, const std::wstring& defaultPath);
int GetDebugLogPathA(std::string& out, const std::string& defaultPath);

// Stops the log: later lines get 21. Releases the lock objects on its first call. Runs at exit.
void ShutdownLog();
