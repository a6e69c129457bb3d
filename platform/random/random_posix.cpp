#include "platform/random/random.h"

#include "platform/error/last_error.h"
#include "platform/files/files.h"

#include <string.h>
#include <sys/random.h>

#include <cerrno>

namespace platform {

BOOL GenRandom(std::span<BYTE> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    filled += static_cast<std::size_t>(n);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

void SecureZeroMemory(std::span<BYTE> bytes) { explicit_bzero(bytes.data(), bytes.size()); }

}  // namespace platform
