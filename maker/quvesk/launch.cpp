#include "maker/quvesk/launch.h"

#include <cerrno>

#include "platform/shell/shell.h"

namespace quvesk {
namespace {

// The executable a name stands for: a path as it is, a bare name through PATH.
std::string Resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return platform::FindOnPath(program).value_or(std::string());
}

}  // namespace

int StartDetached(const std::string& program, const std::vector<std::string>& argv) {
  const std::string path = Resolve(program);
  if (path.empty()) return ENOENT;
  return platform::StartDetachedProcess(path, argv);
}

std::uint32_t ErrorNumberFor(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
    case ENOTDIR:
      return 2;  // ERROR_FILE_NOT_FOUND
    case EACCES:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    case ENOEXEC:
      return 193;  // ERROR_BAD_EXE_FORMAT
    default:
      return 1627;  // ERROR_FUNCTION_FAILED
  }
}

}  // namespace quvesk
