// The tests' record of what the program opened: whoever reads it sees whole lines, also while
// several handlers write at once.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <vector>

#include "app/app_test_support.h"

namespace {

TEST(OpenedTargets, AreRecordedWholeAndNoneIsLost) {
  testing_support::ScopedRegistry registry;
  testing_support::ScratchFolder folder;
  app_test::OpenedTargets opened(registry, folder.Path());
  constexpr int kHandlers = 20;
  std::vector<pid_t> handlers;
  std::string handler = opened.Handler().string();
  for (int i = 0; i < kHandlers; ++i) {
    std::string target = "target-" + std::to_string(i);
    char* argv[] = {handler.data(), target.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    handlers.push_back(pid);
  }
  // Meanwhile every look at the record finds complete lines only.
  int running = kHandlers;
  while (running > 0) {
    const std::string now = opened.Now();
    EXPECT_TRUE(now.empty() || now.back() == '\n') << now;
    for (pid_t& pid : handlers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = -1;
        --running;
      }
    }
  }
  std::set<std::string> lines;
  std::istringstream record(opened.Now());
  for (std::string line; std::getline(record, line);) lines.insert(line);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kHandlers));
  for (int i = 0; i < kHandlers; ++i) EXPECT_EQ(lines.count("target-" + std::to_string(i)), 1u) << i;
}

}  // namespace
