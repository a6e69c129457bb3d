#include "maker/quvesk/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shell/shell.h"

namespace quvesk {
namespace {

// The executable a name stands for: a path as it is, a bare name through PATH.
std::string Resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return platform::FindOnPath(program).value_or(std::string());
}

void WriteError(int fd, int error) {
  while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
}

// Runs in the grandchild, after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecProgram(const char* path, char* const* argv, int report_fd) {
  ::setsid();
  // Signals the caller ignores or blocks must not stay ignored or blocked in the new program.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The caller's descriptors (sockets, files) are not the new program's business.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

  ::execv(path, argv);
  WriteError(report_fd, errno);
  ::_exit(127);
}

}  // namespace

int StartDetached(const std::string& program, const std::vector<std::string>& argv) {
  const std::string path = Resolve(program);
  if (path.empty()) return ENOENT;

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;

  // The child starts the program in a grandchild and ends at once, so the program is adopted by
  // init and the caller has only the short-lived child to reap.
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      WriteError(report[1], errno);
      ::_exit(1);
    }
    if (grandchild == 0) ExecProgram(path.c_str(), args.data(), report[1]);
    ::_exit(0);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec; otherwise it carries the errno of the failure.
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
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
