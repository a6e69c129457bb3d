// A thread waiting for the user-interface thread is let go when the user-interface runtime ends,
// and one that comes later is turned away at once: neither waits for ever, and no handler runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/ui/ui.h"
#include "support/scratch/scratch.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;

class Recorder : public ui_test::HostWindow {
 public:
  bool handled = false;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER) {
      handled = true;
      return 1;
    }
    return HostWindow::WindowProc(message, wParam, lParam);
  }
};

TEST(UiShutdown, ReleasesWaitingSendersAndTurnsLaterOnesAway) {
  const testing_support::ScratchFolder scratch;
  const testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.Path().string());
  int argc = 1;
  char name[] = "ui_shutdown_test";
  char* argv[] = {name, nullptr};
  std::optional<Application> app(std::in_place, argc, argv);
  auto window = std::make_unique<Recorder>();
  const HWND hwnd = window->GetSafeHwnd();

  // Nothing serves them: this thread never returns to its event loop.
  auto sent = std::async(std::launch::async, [hwnd] { return SendMessage(hwnd, WM_USER, 0, 0); });
  auto task = std::async(std::launch::async, [] { return RunOnUiThread([] {}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  window.reset();
  app.reset();
  EXPECT_EQ(sent.get(), 0);
  EXPECT_FALSE(task.get());

  auto late = std::async(std::launch::async, [hwnd] { return SendMessage(hwnd, WM_USER, 0, 0); });
  EXPECT_EQ(late.get(), 0);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
}

}  // namespace
