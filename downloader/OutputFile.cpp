#include "downloader/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

OutputFile::~OutputFile() {
  if (fd_ >= 0) Close();  // what arrived stays on disk, also after a failure
}

bool OutputFile::Create(const std::string& path) {
  if (fd_ >= 0) return false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  buffer_ = std::make_unique<char[]>(kCapacity);
  capacity_ = kCapacity;
  used_ = 0;
  return true;
}

bool OutputFile::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::WriteThrough(const void* data, std::size_t size) {
  if (fd_ < 0 || !Flush()) return false;
  if (size >= kCapacity) return WriteAll(static_cast<const char*>(data), size);
  std::memcpy(buffer_.get(), data, size);
  used_ = size;
  return true;
}

bool OutputFile::Flush() {
  if (fd_ < 0) return false;
  const std::size_t pending = used_;
  used_ = 0;
  return WriteAll(buffer_.get(), pending);
}

bool OutputFile::Close() {
  if (fd_ < 0) return false;
  const bool flushed = Flush();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  capacity_ = 0;
  return flushed && closed;
}
