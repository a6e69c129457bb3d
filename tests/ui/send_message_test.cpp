// SendMessage from other threads: the handler runs on the user-interface thread while its sender
// waits, each sender's messages in their order and with their results, also while that thread is
// inside a modal loop; a burst of messages leaves room for posted work; a window that closes
// stops getting them.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;
using ui_test::WaitFor;

constexpr UINT kCount = WM_USER + 10;  // wParam: the sender, lParam: its running number
constexpr UINT kModal = WM_USER + 11;  // runs a modal loop until released
constexpr UINT kMark = WM_USER + 12;

// Checks the order of each sender's numbers and answers with the number plus one.
class Counter : public ui_test::HostWindow {
 public:
  std::map<WPARAM, LPARAM> last;  // user-interface thread only
  bool outOfOrder = false;
  bool offThread = false;
  std::atomic<long> handled{0};
  std::atomic<bool> inModal{false};
  std::atomic<bool> releaseModal{false};
  std::atomic<bool> marked{false};

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case kCount: {
        if (std::this_thread::get_id() != uiThread_) offThread = true;
        auto [entry, fresh] = last.try_emplace(wParam, -1);
        if (lParam != entry->second + 1) outOfOrder = true;
        entry->second = lParam;
        ++handled;
        return lParam + 1;
      }
      case kModal:
        inModal = true;
        while (!releaseModal) PumpMessages(5);
        inModal = false;
        return 7;
      case kMark:
        marked = true;
        return 0;
      default:
        return HostWindow::WindowProc(message, wParam, lParam);
    }
  }

 private:
  std::thread::id uiThread_ = std::this_thread::get_id();
};

// Sends `count` numbered messages; false at the first wrong result.
bool SendNumbers(HWND hwnd, WPARAM sender, long count) {
  for (long i = 0; i < count; ++i)
    if (SendMessage(hwnd, kCount, sender, i) != i + 1) return false;
  return true;
}

bool Ready(std::future<bool>& result, std::chrono::seconds within) {
  return result.wait_for(within) == std::future_status::ready;
}

struct SendersCase {
  const char* name;
  int senders;
  long messages;  // each
};
void PrintTo(const SendersCase& c, std::ostream* os) { *os << c.name; }

class Senders : public testing::TestWithParam<SendersCase> {};

TEST_P(Senders, GetEveryResultWithEachSendersOrderKept) {
  const SendersCase& c = GetParam();
  Counter window;
  std::vector<char> ok(static_cast<std::size_t>(c.senders), 0);
  ui_test::RunScript([&] {
    std::vector<std::thread> threads;
    for (int s = 0; s < c.senders; ++s)
      threads.emplace_back([&, s] { ok[s] = SendNumbers(window.GetSafeHwnd(), s, c.messages); });
    for (std::thread& thread : threads) thread.join();
  });
  for (int s = 0; s < c.senders; ++s) {
    EXPECT_TRUE(ok[s]) << "sender " << s;
    EXPECT_EQ(window.last[s], c.messages - 1) << "sender " << s;
  }
  EXPECT_FALSE(window.outOfOrder);
  EXPECT_FALSE(window.offThread);
  EXPECT_EQ(window.handled, c.senders * c.messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, Senders,
                         testing::Values(SendersCase{"one_worker", 1, 50'000},
                                         SendersCase{"four_workers", 4, 5'000}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SendMessage, FromTheUserInterfaceThreadRunsTheHandlerAtOnce) {
  Counter window;
  EXPECT_EQ(SendMessage(window.GetSafeHwnd(), kCount, 9, 0), 1);
  EXPECT_EQ(window.last[9], 0);
}

TEST(SendMessage, AHandlersModalLoopServesTheOtherSenders) {
  Counter window;
  const HWND hwnd = window.GetSafeHwnd();
  ui_test::RunScript([&] {
    auto modal = std::async(std::launch::async, [hwnd] { return SendMessage(hwnd, kModal, 0, 0); });
    // Also when an assertion below ends the script early, the modal loop ends.
    struct Release {
      Counter& window;
      ~Release() { window.releaseModal = true; }
    } release{window};
    ASSERT_TRUE(WaitFor([&] { return window.inModal.load(); }));
    // Another worker's messages are handled by the loop the first one's handler runs.
    auto other = std::async(std::launch::async, [hwnd] { return SendNumbers(hwnd, 1, 2'000); });
    ASSERT_TRUE(Ready(other, std::chrono::seconds(30)));
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(window.inModal);
    window.releaseModal = true;
    EXPECT_EQ(modal.get(), 7);
  });
  EXPECT_FALSE(window.outOfOrder);
}

TEST(SendMessage, ABurstLeavesRoomForPostedMessages) {
  Counter window;
  const HWND hwnd = window.GetSafeHwnd();
  bool ok = true;
  long sent = 0;
  ui_test::RunScript([&] {
    // Posted in the middle of a stream of sent messages, which goes on until it was handled.
    constexpr long kLimit = 20'000'000;
    for (; sent < kLimit && !window.marked; ++sent) {
      if (sent == 1'000) {
        EXPECT_TRUE(PostMessage(hwnd, kMark, 0, 0));
      }
      ok = ok && SendMessage(hwnd, kCount, 0, sent) == sent + 1;
    }
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(window.marked) << "still not handled after " << sent << " sent messages";
}

TEST(SendMessage, AWindowThatClosesWhileAWorkerSendsGetsNoMore) {
  auto window = std::make_unique<Counter>();
  const HWND hwnd = window->GetSafeHwnd();
  ui_test::RunScript([&] {
    // The worker sends until the window is gone, which it tells by the result 0.
    auto worker = std::async(std::launch::async, [hwnd] {
      for (long i = 0; i < 50'000'000; ++i) {
        const LRESULT result = SendMessage(hwnd, kCount, 0, i);
        if (result == 0) return true;
        if (result != i + 1) return false;
      }
      return false;
    });
    WaitFor([&] { return window->handled > 1'000; });
    ui_test::OnUi([&] { window.reset(); });
    ASSERT_TRUE(Ready(worker, std::chrono::seconds(30)));
    EXPECT_TRUE(worker.get());
  });
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
