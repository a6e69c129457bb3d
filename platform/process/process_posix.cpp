#include "platform/process/process.h"

#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

std::wstring GetModuleFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      return {};
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      SetLastError(ERROR_SUCCESS);
      return FromNativePath(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

}  // namespace platform
