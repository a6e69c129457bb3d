#include "Common/LogSystem.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/text/text.h"

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerAndGroup = kOwnerOnly | S_IRGRP | S_IWGRP;

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL:
    case ENAMETOOLONG: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EBUSY: return ERROR_SHARING_VIOLATION;
    default: return 31;  // ERROR_GEN_FAILURE
  }
}

void SetLastErrorFromErrno() { SetLastError(Win32ErrorFromErrno(errno)); }

std::string NativePath(const std::wstring& path) { return platform::ToUtf8(path); }

mode_t ModeFor(const LogFileAccess& access) {
  return access.sharedGroup ? kOwnerAndGroup : kOwnerOnly;
}

// The umask may have taken the group's write bit off a shared file; put the intended mode back.
void FixAccess(int fd, const LogFileAccess& access) {
  if (!access.sharedGroup) return;
  (void)fchown(fd, static_cast<uid_t>(-1), *access.sharedGroup);
  (void)fchmod(fd, kOwnerAndGroup);
}

int OpenLockFile(const std::wstring& path, const LogFileAccess& access) {
  const int fd = open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, ModeFor(access));
  if (fd < 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  FixAccess(fd, access);
  return fd;
}

}  // namespace

LogFileHandle::LogFileHandle(LogFileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LogFileHandle& LogFileHandle::operator=(LogFileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LogFileHandle::~LogFileHandle() { Close(); }

LogFileHandle LogFileHandle::OpenAlways(const std::wstring& path, const LogFileAccess& access) {
  const int fd = open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, ModeFor(access));
  if (fd < 0) {
    // With O_CREAT, "no such entry" can only mean the folder.
    if (errno == ENOENT) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      SetLastErrorFromErrno();
    }
  }
  return LogFileHandle(fd);
}

LogFileHandle LogFileHandle::OpenExisting(const std::wstring& path) {
  const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) SetLastErrorFromErrno();
  return LogFileHandle(fd);
}

bool LogFileHandle::Size(std::uint64_t& size) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool LogFileHandle::ReadAt(std::uint64_t offset, std::span<BYTE> data, std::size_t& read) const {
  read = 0;
  while (read < data.size()) {
    const ssize_t n = pread(fd_, data.data() + read, data.size() - read,
                            static_cast<off_t>(offset + read));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    if (n == 0) break;
    read += static_cast<std::size_t>(n);
  }
  return true;
}

bool LogFileHandle::WriteAt(std::uint64_t offset, std::span<const BYTE> data,
                            std::size_t& written) {
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    written = 0;
    return false;
  }
  return Write(data, written);
}

bool LogFileHandle::SeekToEnd() {
  if (lseek(fd_, 0, SEEK_END) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool LogFileHandle::Write(std::span<const BYTE> data, std::size_t& written) {
  written = 0;
  while (written < data.size()) {
    const ssize_t n = write(fd_, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void LogFileHandle::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool DeleteLogPath(const std::wstring& path) {
  const std::string native = NativePath(path);
  if (unlink(native.c_str()) != 0 && errno != ENOENT) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st {};
  if (lstat(native.c_str(), &st) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (errno == ENOENT) return true;
  SetLastErrorFromErrno();
  return false;
}

bool MoveLogPath(const std::wstring& from, const std::wstring& to) {
  if (rename(NativePath(from).c_str(), NativePath(to).c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool ApplyLogFileAccess(const std::wstring& path, const LogFileAccess& access) {
  const std::string native = NativePath(path);
  if (access.sharedGroup && chown(native.c_str(), static_cast<uid_t>(-1), *access.sharedGroup)) {
    SetLastErrorFromErrno();
    return false;
  }
  if (chmod(native.c_str(), ModeFor(access)) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

std::optional<gid_t> LookUpLogGroup(const std::string& name) {
  long size = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct group entry {};
  struct group* found = nullptr;
  while (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return found->gr_gid;
}

NamedMutex::NamedMutex(const std::wstring& lockPath, const LogFileAccess& access)
    : fd_(OpenLockFile(lockPath, access)) {}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) close(fd_);
}

bool NamedMutex::LockFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (fd_ < 0 || !local_.try_lock_until(deadline)) return false;
  // flock has no timed wait: poll with a short, growing pause.
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  local_.unlock();
  return false;
}

void NamedMutex::Unlock() {
  flock(fd_, LOCK_UN);
  local_.unlock();
}

LogLocalTime GetLogLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

DWORD GetLogTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec / 1000000);
  return static_cast<DWORD>(ms);
}

DWORD GetLogProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetLogThreadId() { return static_cast<DWORD>(gettid()); }

bool FillRandomBytes(std::span<BYTE> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

void WipeSecret(std::span<BYTE> bytes) { explicit_bzero(bytes.data(), bytes.size()); }
