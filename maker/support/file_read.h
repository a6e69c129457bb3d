// File reads shared by the stand-in libraries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace maker {

// A regular file opened for reading, closed with the object; Get() is negative when the open
// failed (errno as platform::OpenRegularFileForReading gives it: a FIFO or a folder is refused
// without waiting on it).
class Fd {
 public:
  explicit Fd(const char* path);
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fd_; }

 private:
  int fd_;
};

// The whole regular file at path when it is at most max_bytes long. Otherwise nothing, with the
// reason in error: the errno of a failed open or read, EISDIR for a folder, EINVAL for another
// file that is not regular (a FIFO, a device), EFBIG for a larger one.
std::optional<std::string> ReadSmallFile(const char* path, std::size_t max_bytes, int& error);

}  // namespace maker
