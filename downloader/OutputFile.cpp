#include "downloader/OutputFile.h"

#include <span>

OutputFile::~OutputFile() { Close(); }  // what arrived stays on disk, also after a failure

bool OutputFile::Create(const std::wstring& path) {
  if (file_.IsOpen()) return false;
  file_ = platform::File::Open(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS);
  if (!file_.IsOpen()) return false;
  buffers_ = std::make_unique_for_overwrite<char[]>(2 * kBufferSize);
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
    const bool written =
        file_.Write(std::span(reinterpret_cast<const BYTE*>(data), size)) == TRUE;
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
  if (!file_.IsOpen()) return false;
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
  if (!file_.IsOpen() || !HandOver()) return false;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == nullptr; });
  return !failed_;
}

bool OutputFile::Close() {
  if (!file_.IsOpen()) return false;
  const bool flushed = Flush();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
  file_.Close();
  capacity_ = 0;
  used_ = 0;
  return flushed;
}
