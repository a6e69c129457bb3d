#include "maker/D4ODEZ/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

namespace tvkui {
namespace {

class Fd {
 public:
  explicit Fd(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> ReadSmallFile(const char* path, std::size_t max_bytes) {
  if (path == nullptr) return std::nullopt;
  Fd fd(path);
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return text;
}

std::optional<FileCrc> ComputeFileCrc(const char* path) {
  if (path == nullptr) return std::nullopt;
  Fd fd(path);
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  std::vector<unsigned char> buffer(256 * 1024);
  FileCrc result;
  uLong crc = crc32(0L, Z_NULL, 0);
  while (true) {
    const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    result.size += static_cast<std::uint64_t>(n);
  }
  result.crc = static_cast<std::uint32_t>(crc);
  return result;
}

}  // namespace tvkui
