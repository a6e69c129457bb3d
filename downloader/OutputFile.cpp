#include "downloader/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() { Close(); }  // what arrived stays on disk, also after a failure

bool OutputFile::Create(const std::string& path) {
  if (fd_ >= 0) return false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  buffers_ = std::make_unique<char[]>(2 * kBufferSize);
  fill_ = buffers_.get();
  capacity_ = kBufferSize;
  used_ = 0;
  failed_ = false;
  stop_ = false;
  writer_ = std::thread([this] { WriterLoop(); });
  return true;
}

void OutputFile::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ != nullptr || stop_; });
    if (pending_ == nullptr) return;  // stopped with nothing left to write
    const char* data = pending_;
    const std::size_t size = pendingSize_;
    lock.unlock();
    const bool written = WriteAll(fd_, data, size);
    lock.lock();
    if (!written) failed_ = true;
    pending_ = nullptr;
    changed_.notify_all();
  }
}

bool OutputFile::HandOver() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == nullptr; });
  if (failed_) return false;
  if (used_ > 0) {
    pending_ = fill_;
    pendingSize_ = used_;
    fill_ = fill_ == buffers_.get() ? buffers_.get() + kBufferSize : buffers_.get();
    used_ = 0;
    changed_.notify_all();
  }
  return true;
}

bool OutputFile::WriteSlow(const char* data, std::size_t size) {
  if (fd_ < 0) return false;
  while (size > 0) {
    const std::size_t n = std::min(size, capacity_ - used_);
    std::memcpy(fill_ + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ == capacity_ && !HandOver()) return false;
  }
  return true;
}

bool OutputFile::Flush() {
  if (fd_ < 0 || !HandOver()) return false;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == nullptr; });
  return !failed_;
}

bool OutputFile::Close() {
  if (fd_ < 0) return false;
  const bool flushed = Flush();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  capacity_ = 0;
  used_ = 0;
  return flushed && closed;
}
