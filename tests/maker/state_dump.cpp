// Test helper: writes how it was started to the file that STATE_DUMP_OUT names (through a
// temporary file, so that the result appears whole): whether it leads a session of its own, the
// signals it has blocked or ignored, and its open descriptors above standard error.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  const char* out = std::getenv("STATE_DUMP_OUT");
  if (out == nullptr) return 2;
  std::string blocked, ignored, fds;
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (sigismember(&mask, sig) == 1) blocked += std::to_string(sig) + " ";
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      ignored += std::to_string(sig) + " ";
    }
  }
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(folder)) {
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != dirfd(folder)) fds += std::to_string(fd) + " ";
    }
    closedir(folder);
  }
  const std::string temp = std::string(out) + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 1;
  std::fprintf(f, "session=%s\nblocked=%s\nignored=%s\nfds=%s\n",
               getsid(0) == getpid() ? "own" : "inherited", blocked.c_str(), ignored.c_str(),
               fds.c_str());
  std::fclose(f);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 1;
}
