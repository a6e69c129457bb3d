#include "platform/sync/sync.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

// The mutex is a write lock on the file's first byte; the share modes of platform/files keep
// their marks far beyond it, so the two never meet.
bool SetLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

NamedMutex::NamedMutex(std::wstring_view lockPath, const FileAccess& access)
    : file_(File::Open(lockPath, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS,
                       access.CreateMode())) {
  // Best effort: a file made by another user keeps what its owner gave it.
  if (file_) ApplyFileAccess(file_, access);
}

bool NamedMutex::LockFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!file_ || !local_.try_lock_until(deadline)) return false;
  // There is no timed wait for the file lock: poll with a short, growing pause.
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (SetLock(file_.NativeHandle(), F_WRLCK)) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  local_.unlock();
  return false;
}

void NamedMutex::Unlock() {
  SetLock(file_.NativeHandle(), F_UNLCK);
  local_.unlock();
}

}  // namespace platform
