// Helpers shared by the user-interface tests.
//
// Modal dialogs run their loop on the user-interface thread, which is the test's own thread. A
// test that waits for a modal dialog therefore runs its steps as a script on another thread
// (RunScript) while this thread keeps the user interface going; the script does its user-interface
// work through OnUi.
#pragma once

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <thread>

#include "platform/ui/test_access.h"
#include "platform/ui/ui.h"

namespace ui_test {

inline void OnUi(const std::function<void()>& work) { platform::ui::RunOnUiThread(work); }

// Waits until `done` holds (checked on the user-interface thread); false after `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  if (platform::ui::IsUiThread()) return QTest::qWaitFor([&] { return done(); }, ms);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    bool ok = false;
    OnUi([&] { ok = done(); });
    if (ok) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs `script` on its own thread while this thread processes user-interface events.
inline void RunScript(const std::function<void()>& script) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    script();
    done = true;
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);  // wakes the loop below
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  runner.join();
}

// Runs `dialog` modally on a worker (from a test script) and ends it when done with.
class ModalRun {
 public:
  explicit ModalRun(platform::ui::Dialog& dialog) : m_dialog(dialog) {
    m_result = std::async(std::launch::async, [&] { return m_dialog.DoModal(); });
    EXPECT_TRUE(WaitFor([&] { return platform::ui::test::InnermostModalDialog() == &m_dialog; }));
  }
  ~ModalRun() {
    if (!m_result.valid()) return;
    if (!Finished()) m_dialog.EndDialog(-2);
    m_result.wait();
  }
  bool Finished() { return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  INT_PTR Result() {
    EXPECT_EQ(m_result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return Finished() ? m_result.get() : -3;
  }

 private:
  platform::ui::Dialog& m_dialog;
  std::future<INT_PTR> m_result;
};

// The innermost modal dialog when it is a T; null otherwise.
template <typename T>
T* Innermost() {
  return dynamic_cast<T*>(platform::ui::test::InnermostModalDialog());
}

// Where `child` lies in the client area of `parent`.
inline RECT ChildRect(platform::ui::Window& parent, platform::ui::Window& child) {
  RECT r;
  OnUi([&] {
    child.GetWindowRect(&r);
    parent.ScreenToClient(reinterpret_cast<POINT*>(&r.left));
    parent.ScreenToClient(reinterpret_cast<POINT*>(&r.right));
  });
  return r;
}

// The keyboard focus of the innermost modal dialog (or the dialog itself).
inline QWidget* FocusWidget() {
  platform::ui::Window* focus = platform::ui::Window::GetFocus();
  if (focus) return platform::ui::test::WidgetOf(*focus);
  platform::ui::Dialog* d = platform::ui::test::InnermostModalDialog();
  return d ? platform::ui::test::WidgetOf(*d) : nullptr;
}

inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  OnUi([&] {
    if (QWidget* w = FocusWidget()) QTest::keyClick(w, key, modifiers);
  });
}

inline void ClickAt(const platform::ui::Window& window, QPoint at) {
  OnUi([&] {
    if (QWidget* w = platform::ui::test::WidgetOf(window)) QTest::mouseClick(w, Qt::LeftButton, {}, at);
  });
}

// The pointer leaves the window (QTest moves do not always synthesise the leave).
inline void Leave(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
}

inline QImage RenderOnUi(const platform::ui::Window& window) {
  QImage image;
  OnUi([&] { image = platform::ui::test::Render(window); });
  return image;
}

inline COLORREF PixelAt(const QImage& image, int x, int y) {
  QRgb p = image.pixel(x, y);
  return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

inline QImage ToImage(const platform::ui::Bitmap& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      COLORREF c = picture.GetPixel(x, y);
      image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  return image;
}

// What `paint` draws on a `width` x `height` picture filled with `background`.
inline QImage Paint(int width, int height, COLORREF background,
                    const std::function<void(platform::ui::DC&)>& paint) {
  platform::ui::Bitmap picture = platform::ui::Bitmap::Create(width, height);
  platform::ui::MemoryDC dc;
  dc.SelectBitmap(&picture);
  dc.FillSolidRect(RECT{0, 0, width, height}, background);
  paint(dc);
  dc.SelectBitmap(nullptr);
  return ToImage(picture);
}

// A top-level window to put controls on; records the commands it gets.
class HostWindow : public platform::ui::Window {
 public:
  explicit HostWindow(int width = 300, int height = 200) {
    CreateWindowOf(platform::ui::WindowKind::Plain, L"host", WS_POPUP, 0, RECT{0, 0, width, height},
                   nullptr, 0);
    ShowWindow(SW_SHOW);
  }
  std::vector<std::pair<WPARAM, LPARAM>> commands;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.emplace_back(wParam, lParam);
    return TRUE;
  }
};

}  // namespace ui_test
