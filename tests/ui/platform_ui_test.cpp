// Windows, messages across threads, modal dialogs and the dialog keys.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;
using ui_test::HostWindow;
using ui_test::ModalRun;
using ui_test::WaitFor;

constexpr UINT kTemplate = 500;
constexpr UINT kButtonsTemplate = 501;
constexpr UINT kFirstButton = 11;
constexpr UINT kSecondButton = 12;

const DialogControlTemplate kButtons[] = {
    {L"Button", L"first", kFirstButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 40, 14},
    {L"Button", L"second", kSecondButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 60, 10, 40, 14},
    {L"Edit", L"", 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 30, 90, 12},
};
const DialogTemplate kDialogs[] = {
    {kTemplate, WS_POPUP, 0, 0, 0, 100, 60, L"MS Shell Dlg", 8, {}},
    {kButtonsTemplate, WS_POPUP, 0, 0, 0, 120, 60, L"MS Shell Dlg", 8, kButtons},
};
const ResourceModule kModule{1041, {}, {}, {}, kDialogs};

class UiTest : public testing::Test {
 protected:
  void SetUp() override { SetResourceModule(&kModule); }
  void TearDown() override { SetResourceModule(nullptr); }
};

// A window that records the messages it handles and the thread it handles them on.
class Recorder : public HostWindow {
 public:
  std::vector<std::pair<UINT, WPARAM>> seen;
  std::thread::id handlerThread;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) {
      seen.emplace_back(message, wParam);
      handlerThread = std::this_thread::get_id();
      return static_cast<LRESULT>(wParam) * 2;
    }
    return HostWindow::WindowProc(message, wParam, lParam);
  }
};

TEST_F(UiTest, SendMessageFromAWorkerRunsTheHandlerOnTheUiThreadAndWaitsForIt) {
  Recorder window;
  HWND hwnd = window.GetSafeHwnd();
  auto result = std::async(std::launch::async, [hwnd] { return SendMessage(hwnd, WM_USER + 2, 21, 0); });
  ASSERT_TRUE(WaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get(), 42);
  ASSERT_EQ(window.seen.size(), 1u);
  EXPECT_EQ(window.handlerThread, std::this_thread::get_id());
}

TEST_F(UiTest, PostedMessagesArriveLaterAndInOrder) {
  Recorder window;
  EXPECT_TRUE(window.PostMessage(WM_USER + 2, 1));
  std::thread([hwnd = window.GetSafeHwnd()] { PostMessage(hwnd, WM_USER + 2, 2, 0); }).join();
  EXPECT_TRUE(window.seen.empty());  // nothing runs before the loop gets to it
  ASSERT_TRUE(WaitFor([&] { return window.seen.size() == 2; }));
  EXPECT_EQ(window.seen[0].second, 1u);
  EXPECT_EQ(window.seen[1].second, 2u);
}

TEST_F(UiTest, MessagesToAClosedWindowAreDropped) {
  HWND hwnd;
  {
    Recorder window;
    hwnd = window.GetSafeHwnd();
    EXPECT_TRUE(IsWindow(hwnd));
  }
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 2, 5, 0), 0);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER + 2, 5, 0));
  auto fromWorker = std::async(std::launch::async, [hwnd] { return SendMessage(hwnd, WM_USER + 2, 5, 0); });
  ASSERT_TRUE(WaitFor([&] { return fromWorker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(fromWorker.get(), 0);
}

class ProbeDialog : public Dialog {
 public:
  explicit ProbeDialog(UINT id = kTemplate, Window* parent = nullptr) : Dialog(id, parent) {}
  std::thread::id initThread;
  std::vector<WORD> commands;
  BOOL OnInitDialog() override {
    initThread = std::this_thread::get_id();
    return Dialog::OnInitDialog();
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(LOWORD(wParam));
    return Dialog::OnCommand(wParam, lParam);
  }
};

TEST_F(UiTest, ADialogRequestedByAWorkerRunsOnTheUiThreadWhileTheWorkerWaits) {
  ProbeDialog dialog;
  const std::thread::id uiThread = std::this_thread::get_id();
  ui_test::RunScript([&] {
    auto result = std::async(std::launch::async, [&] { return dialog.DoModal(); });
    ASSERT_TRUE(WaitFor([&] { return test::InnermostModalDialog() == &dialog; }));
    EXPECT_EQ(dialog.initThread, uiThread);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    dialog.EndDialog(7);
    EXPECT_EQ(result.get(), 7);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);  // the window is gone once the loop returns
  });
}

TEST_F(UiTest, EndingAnOuterDialogEndsTheDialogsAboveIt) {
  ProbeDialog outer;
  ProbeDialog inner;
  ui_test::RunScript([&] {
    auto outerResult = std::async(std::launch::async, [&] { return outer.DoModal(); });
    ASSERT_TRUE(WaitFor([&] { return test::InnermostModalDialog() == &outer; }));
    auto innerResult = std::async(std::launch::async, [&] { return inner.DoModal(); });
    ASSERT_TRUE(WaitFor([&] { return test::InnermostModalDialog() == &inner; }));
    outer.EndDialog(IDOK);
    EXPECT_EQ(innerResult.get(), IDCANCEL);
    EXPECT_EQ(outerResult.get(), IDOK);
  });
}

TEST_F(UiTest, ADialogWithoutItsTemplateReturnsAtOnce) {
  ProbeDialog dialog(9999);
  EXPECT_EQ(dialog.DoModal(), -1);
}

TEST_F(UiTest, TheFirstTabStopHasTheFocusAndTabFollowsTheCreationOrder) {
  ProbeDialog dialog(kButtonsTemplate);
  ui_test::RunScript([&] {
    ModalRun run(dialog);
    EXPECT_EQ(Window::GetFocus(), dialog.GetDlgItem(kFirstButton));
    ui_test::PressKey(Qt::Key_Tab);
    EXPECT_EQ(Window::GetFocus(), dialog.GetDlgItem(kSecondButton));
    ui_test::PressKey(Qt::Key_Tab);
    ASSERT_NE(Window::GetFocus(), nullptr);
    EXPECT_EQ(Window::GetFocus()->Kind(), WindowKind::Edit);
    ui_test::PressKey(Qt::Key_Tab);
    EXPECT_EQ(Window::GetFocus(), dialog.GetDlgItem(kFirstButton));
    ui_test::PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(Window::GetFocus(), nullptr);
    EXPECT_EQ(Window::GetFocus()->Kind(), WindowKind::Edit);
  });
}

struct KeyCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool focusEdit;
  INT_PTR result;
};

class DialogKeys : public UiTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, EndTheDialogTheStandardWay) {
  ProbeDialog dialog(kButtonsTemplate);
  ui_test::RunScript([&] {
    ModalRun run(dialog);
    if (GetParam().focusEdit) {
      for (Window* c : dialog.GetChildren()) {
        if (c->Kind() == WindowKind::Edit) c->SetFocus();
      }
    }
    ui_test::PressKey(GetParam().key, GetParam().modifiers);
    EXPECT_EQ(run.Result(), GetParam().result);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Ui, DialogKeys,
    testing::Values(KeyCase{"escape_cancels", Qt::Key_Escape, Qt::NoModifier, false, IDCANCEL},
                    KeyCase{"alt_f4_cancels", Qt::Key_F4, Qt::AltModifier, false, IDCANCEL},
                    KeyCase{"enter_in_an_edit_is_ok", Qt::Key_Return, Qt::NoModifier, true, IDOK}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UiTest, EnterOnAFocusedPushButtonClicksIt) {
  ProbeDialog dialog(kButtonsTemplate);
  ui_test::RunScript([&] {
    ModalRun run(dialog);
    ui_test::PressKey(Qt::Key_Return);
    ui_test::OnUi([&] {
      ASSERT_FALSE(dialog.commands.empty());
      EXPECT_EQ(dialog.commands.back(), kFirstButton);
    });
  });
}

TEST_F(UiTest, TheWindowManagersCloseIsTheCancelCommand) {
  ProbeDialog dialog(kButtonsTemplate);
  ui_test::RunScript([&] {
    ModalRun run(dialog);
    ui_test::OnUi([&] { test::WidgetOf(dialog)->close(); });
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
}

TEST_F(UiTest, AButtonClicksWhenReleasedOverItOnly) {
  HostWindow host;
  Button button;
  ASSERT_TRUE(button.Create(L"go", WS_VISIBLE | WS_TABSTOP, RECT{10, 10, 80, 40}, &host, 33));
  QWidget* w = test::WidgetOf(button);
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(button.GetItemState() & ODS_SELECTED);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(button.GetItemState() & ODS_SELECTED);
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].first, MAKEWPARAM(33, BN_CLICKED));
  EXPECT_EQ(host.commands[0].second, reinterpret_cast<LPARAM>(button.GetSafeHwnd()));

  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(w, QPoint(200, 5));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(200, 5));
  EXPECT_EQ(host.commands.size(), 1u);
}

// A window that destroys itself from its own click handler, with a child inside it.
class SelfClosing : public HostWindow {
 public:
  SelfClosing() { child.CreateChild(L"", WS_VISIBLE, RECT{0, 0, 20, 20}, this, 5); }
  Window child;

 protected:
  void OnLButtonDown(UINT, POINT) override { DestroyWindow(); }
};

TEST_F(UiTest, AWindowDestroyedInsideItsOwnHandlerIsGoneAtOnceAndFreedLater) {
  SelfClosing window;
  QPointer<QWidget> widget = test::WidgetOf(window);
  QPointer<QWidget> childWidget = test::WidgetOf(window.child);
  HWND childHandle = window.child.GetSafeHwnd();
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(window.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(IsWindow(childHandle));  // the windows inside it go with it
  EXPECT_EQ(window.GetChildren().size(), 0u);
  EXPECT_TRUE(widget && widget->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(widget.isNull());
  EXPECT_TRUE(childWidget.isNull());
}

TEST_F(UiTest, CloseDestroysATopLevelWindow) {
  HostWindow window;
  QPointer<QWidget> widget = test::WidgetOf(window);
  window.SendMessage(WM_CLOSE);
  EXPECT_EQ(window.GetSafeHwnd(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(widget.isNull());
}

TEST_F(UiTest, EditBoxesKeepTheirLimitAndHideAPassword) {
  HostWindow host;
  Edit port;
  ASSERT_TRUE(port.Create(WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{10, 10, 100, 28}, &host, 0));
  port.SetLimitText(5);
  QTest::keyClicks(test::WidgetOf(port), "8080123");
  EXPECT_EQ(port.GetWindowText(), L"80801");

  Edit password;
  ASSERT_TRUE(password.Create(WS_VISIBLE | ES_PASSWORD, RECT{10, 40, 100, 58}, &host, 0));
  QTest::keyClicks(test::WidgetOf(password), "secret");
  EXPECT_EQ(password.GetWindowText(), L"secret");
  auto* line = qobject_cast<QLineEdit*>(test::WidgetOf(password));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  EXPECT_EQ(line->displayText(), QStringLiteral("******"));
}

TEST_F(UiTest, AProgressBarTakesItsRangeAndPositionFromAnyThread) {
  HostWindow host;
  ProgressBar bar;
  ASSERT_TRUE(bar.Create(WS_VISIBLE | WS_BORDER, RECT{10, 10, 110, 25}, &host, 1001));
  HWND hwnd = bar.GetSafeHwnd();
  auto worker = std::async(std::launch::async, [hwnd] {
    SendMessage(hwnd, PBM_SETRANGE32, 0, 400);
    return SendMessage(hwnd, PBM_SETPOS, 100, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(worker.get(), 0);  // the previous position
  int low = -1, high = -1;
  bar.GetRange(&low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 400);
  EXPECT_EQ(bar.GetPos(), 100);
  QImage image = test::Render(bar);
  // A quarter of the inner width is filled.
  EXPECT_EQ(ui_test::PixelAt(image, 1 + 98 / 4 - 2, 7), RGB(6, 176, 37));
  EXPECT_NE(ui_test::PixelAt(image, 1 + 98 / 4 + 2, 7), RGB(6, 176, 37));
  bar.SetPos(9999);
  EXPECT_EQ(bar.GetPos(), 400);  // clamped to the range
}

TEST_F(UiTest, FontFamiliesCanBeReplacedForTests) {
  SetFontFamiliesForTesting(std::vector<std::wstring>{L"Alpha", L"Beta"});
  int before = FontEnumerationCount();
  std::vector<std::wstring> seen;
  int last = EnumFontFamilies([&](std::wstring_view face) {
    seen.emplace_back(face);
    return face == L"Alpha" ? 0 : 1;
  });
  EXPECT_EQ(last, 0);
  EXPECT_EQ(seen, std::vector<std::wstring>{L"Alpha"});
  EXPECT_EQ(FontEnumerationCount(), before + 1);
  SetFontFamiliesForTesting(std::vector<std::wstring>{});
  EXPECT_EQ(EnumFontFamilies([](std::wstring_view) { return 0; }), 1);  // nothing to enumerate
  SetFontFamiliesForTesting(std::nullopt);
  EXPECT_TRUE(IsFontFamilyInstalled(L"Noto Sans CJK JP"));
}

}  // namespace
