// A local file written through two buffers and a writer thread: the caller's many small writes
// are copies into one buffer while the other one goes to disk. Every failure (creating, writing,
// flushing, closing) is reported.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files/files.h"

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // flushes and closes without reporting; Close() tells whether all was written
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path` or truncates it, for writing only and shared with nobody.
  bool Create(const std::wstring& path);
  bool IsOpen() const { return file_.IsOpen(); }

  bool Write(const void* data, std::size_t size) {
    if (size <= capacity_ - used_) {
      std::memcpy(fill_ + used_, data, size);
      used_ += size;
      return true;
    }
    return WriteSlow(static_cast<const char*>(data), size);
  }

  // Waits until everything written so far reached the system.
  bool Flush();
  // Flushes and closes.
  bool Close();

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  bool WriteSlow(const char* data, std::size_t size);
  bool HandOver();  // gives the filled buffer to the writer and takes the other one
  void WriterLoop();

  platform::File file_;
  std::unique_ptr<char[]> buffers_;  // two buffers of kBufferSize
  char* fill_ = nullptr;             // the one being filled
  std::size_t capacity_ = 0;         // 0 until the file is created, so nothing is buffered before
  std::size_t used_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  const char* pending_ = nullptr;  // handed to the writer, not yet written
  std::size_t pendingSize_ = 0;
  bool failed_ = false;
  bool stop_ = false;
  std::thread writer_;
};
