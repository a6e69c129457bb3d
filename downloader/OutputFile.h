// A local file written through a buffer, so that a transfer's many small writes reach the disk
// as few large ones. Every failure (creating, writing, flushing, closing) is reported.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // flushes and closes without reporting; Close() tells whether all was written
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path` or truncates it, for writing only.
  bool Create(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  bool Write(const void* data, std::size_t size) {
    if (size <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, data, size);
      used_ += size;
      return true;
    }
    return WriteThrough(data, size);
  }

  // Hands everything written so far to the system.
  bool Flush();
  // Flushes and closes.
  bool Close();

 private:
  static constexpr std::size_t kCapacity = 256 * 1024;

  bool WriteThrough(const void* data, std::size_t size);
  bool WriteAll(const char* data, std::size_t size);

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;  // 0 until the file is created, so nothing is buffered before
  std::size_t used_ = 0;
};
