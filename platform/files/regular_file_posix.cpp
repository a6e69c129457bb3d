// Opening regular files without ever waiting on what stands at the path. Kept apart from the rest
// of the file layer (and free of its last-error bookkeeping) so that the maker's stand-in
// libraries can link it alone.
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

int OpenRegularFile(const char* native_path, int flags, mode_t create_mode) {
  if (native_path == nullptr || *native_path == '\0') {
    errno = ENOENT;
    return -1;
  }
  // Opening a FIFO for reading waits for a writer, and a device may wait for its hardware:
  // the open itself must not block, and only a regular file is kept.
  const int fd = ::open(native_path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, create_mode);
  if (fd < 0) return -1;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  } else {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int OpenRegularFileForReading(const char* native_path) {
  return OpenRegularFile(native_path, O_RDONLY);
}

std::FILE* OpenRegularFileStream(const char* native_path) {
  const int fd = OpenRegularFileForReading(native_path);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

int SeekStream(std::FILE* stream, std::int64_t offset, int origin) {
  return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

std::int64_t StreamPosition(std::FILE* stream) { return ::ftello(stream); }

}  // namespace platform
