// The helper library stand-in's launcher, loaded as the program loads it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "maker/quvesk/quvesk.h"
#include "platform/loader/loader.h"
#include "platform/text/text.h"
#include "support/scratch/scratch.h"
#include "support/scratch/wait.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WaitForFile;
using testing_support::WaitUntil;
using testing_support::WriteFile;

const std::wstring kQuvesk = L"" QUVESK_DIR "/quvesk.dll";
const std::string kArgvDump = ARGV_DUMP;

// A process's stat line; empty when the process has gone meanwhile (reading then fails with ESRCH).
std::string ReadStatLine(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char line[1024];
  const ssize_t n = ::read(fd, line, sizeof line);
  ::close(fd);
  return n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
}

// The processes whose parent is this one, zombies included.
int ChildrenOfThisProcess() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadStatLine(entry.path() / "stat");
    // pid (comm) state ppid ...: the command may hold blanks and parentheses, so read after the
    // last ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, ppid;
    fields >> state >> ppid;
    if (ppid == self) ++count;
  }
  return count;
}

class Launcher : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(kQuvesk.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module_, nullptr);
    const auto get = reinterpret_cast<QuveskGetFunctionsFn>(GetProcAddress(module_, kQuveskGetFunctions));
    ASSERT_NE(get, nullptr);
    const QuveskEntry* table = get();
    ASSERT_NE(table, nullptr);
    launch_ = reinterpret_cast<QuveskLaunchFn>(table[kQuveskLaunchIndex]);
    ASSERT_NE(launch_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Waits for the started program's output file.
  static std::string WaitFor(const std::string& path) {
    WaitForFile(path, 5000);
    return ReadFile(path);
  }

  HMODULE module_ = nullptr;
  QuveskLaunchFn launch_ = nullptr;
  ScratchFolder dir_;
};

TEST_F(Launcher, StartsTheProgramWithAnArgumentVectorAndNoShell) {
  const std::string out = dir_ / "args";
  ::setenv("ARGV_DUMP_OUT", out.c_str(), 1);
  const std::wstring arguments = L"-url \"http://example.test/a b\" ;touch\\ x $(id) `id` |cat";
  EXPECT_EQ(launch_(platform::FromUtf8(kArgvDump).c_str(), arguments.c_str(), 0), 0u);
  EXPECT_EQ(WaitFor(out), "-url\nhttp://example.test/a b\n;touch\\\nx\n$(id)\n`id`\n|cat\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

// The started program leads a session of its own with default signal handling and none of the
// caller's descriptors, and once it ends it is reaped: no zombie stays behind.
TEST_F(Launcher, StartsTheProgramDetachedAndReapsIt) {
  const std::string out = dir_ / "state";
  ::setenv("STATE_DUMP_OUT", out.c_str(), 1);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  const auto old_usr2 = std::signal(SIGUSR2, SIG_IGN);
  const int inherited = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 0);

  const std::uint32_t result = launch_(L"" STATE_DUMP, L"", 0);

  ::close(inherited);
  std::signal(SIGUSR2, old_usr2);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(WaitFor(out), "session=own\nblocked=\nignored=\nfds=\n");

  int children = -1;
  WaitUntil([&] { return (children = ChildrenOfThisProcess()) == 0; }, 5000);
  EXPECT_EQ(children, 0) << "the ended program was not reaped";
}

TEST_F(Launcher, FindsABareNameInPath) {
  const std::string out = dir_ / "touched";
  EXPECT_EQ(launch_(L"touch", platform::FromUtf8(out).c_str(), 0), 0u);
  WaitForFile(out, 5000);
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(Launcher, ReportsWhatCannotBeStarted) {
  WriteFile(dir_ / "not_executable", "#!/bin/sh\n");
  WriteFile(dir_ / "garbage", std::string(64, '\x01'));
  ::chmod((dir_ / "garbage").c_str(), 0755);
  struct Case {
    std::wstring program;
    int reserved;
    std::uint32_t result;
  };
  const std::wstring folder = platform::FromUtf8(dir_.Path().string());
  for (const Case& c : {Case{folder + L"/missing", 0, 2u}, Case{L"no-such-program-here", 0, 2u},
                        Case{folder + L"/not_executable", 0, 5u},
                        Case{folder + L"/garbage", 0, 193u}, Case{L"", 0, 87u},
                        Case{platform::FromUtf8(kArgvDump), 1, 87u}}) {
    EXPECT_EQ(launch_(c.program.c_str(), L"", c.reserved), c.result)
        << platform::ToUtf8(c.program);
  }
  EXPECT_EQ(launch_(nullptr, L"", 0), 87u);
}

TEST_F(Launcher, OffersOnlyTheLauncherEntry) {
  const auto get = reinterpret_cast<QuveskGetFunctionsFn>(GetProcAddress(module_, kQuveskGetFunctions));
  const QuveskEntry* table = get();
  for (std::size_t i = 0; i < kQuveskTableSize; ++i) {
    if (i != kQuveskLaunchIndex) {
      EXPECT_EQ(table[i], nullptr) << i;
    }
  }
}

}  // namespace
