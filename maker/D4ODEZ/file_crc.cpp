#include "maker/D4ODEZ/file_crc.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "maker/support/file_read.h"

namespace tvkui {

std::optional<FileCrc> ComputeFileCrc(const char* path) {
  const maker::Fd fd(path);
  if (fd.Get() < 0) return std::nullopt;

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
