#include "Common/LogSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/files/files.h"

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerAndGroup = kOwnerOnly | S_IRGRP | S_IWGRP;

int OpenLockFile(const std::wstring& path, const LogFileAccess& access) {
  const std::string native = platform::NativePath(path);
  const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, LogCreateMode(access));
  if (fd < 0) {
    platform::SetLastErrorFromErrno(errno, native);
    return -1;
  }
  if (access.sharedGroup) {
    (void)fchown(fd, static_cast<uid_t>(-1), *access.sharedGroup);
    (void)fchmod(fd, kOwnerAndGroup);
  }
  return fd;
}

}  // namespace

mode_t LogCreateMode(const LogFileAccess& access) {
  return access.sharedGroup ? kOwnerAndGroup : kOwnerOnly;
}

bool ApplyLogFileAccess(const std::wstring& path, const LogFileAccess& access) {
  const std::string native = platform::NativePath(path);
  if (access.sharedGroup && chown(native.c_str(), static_cast<uid_t>(-1), *access.sharedGroup)) {
    platform::SetLastErrorFromErrno(errno, native);
    return false;
  }
  if (chmod(native.c_str(), LogCreateMode(access)) != 0) {
    platform::SetLastErrorFromErrno(errno, native);
    return false;
  }
  return true;
}

std::optional<gid_t> LookUpLogGroup(const std::string& name) {
  const long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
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

bool FillRandomBytes(std::span<BYTE> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::SetLastErrorFromErrno(errno);
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

void WipeSecret(std::span<BYTE> bytes) { explicit_bzero(bytes.data(), bytes.size()); }
