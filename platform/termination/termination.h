// Requests to end the process from outside (SIGTERM, SIGINT, SIGHUP: a log-out, Ctrl+C, a
// service manager), turned into an ordinary call on a thread of our own, so that a program can
// close its window and stop its work the way the user's close button would.
#pragma once

#include <functional>
#include <thread>

namespace platform {

class TerminationWatcher {
 public:
  // From here on each request calls `onRequest` on the watcher's thread.
  explicit TerminationWatcher(std::function<void()> onRequest);
  // Stops watching and gives the signals their previous handling back.
  ~TerminationWatcher();
  TerminationWatcher(const TerminationWatcher&) = delete;
  TerminationWatcher& operator=(const TerminationWatcher&) = delete;

 private:
  void Run();

  std::function<void()> m_onRequest;
  std::thread m_thread;
};

}  // namespace platform
