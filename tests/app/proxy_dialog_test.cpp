// The proxy settings dialog, run from a worker thread as the download drivers run it: its layout,
// limits, prefilled system proxy, focus rule, the keys it ignores, its confirmation before a
// cancel, and what it hands back.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <functional>
#include <future>
#include <optional>

#include "app/app_test_support.h"
#include "downloader/ProxySettingPrompt.h"
#include "downloader/ZvMessageBoxDlg.h"
#include "downloader/ZvProxySettingDlg.h"
#include "res/resource_ids.h"
#include "res/resources.h"

namespace {

using namespace platform::ui;
using testing_support::ScopedRegistry;
using ui_test::ChildRect;
using ui_test::Innermost;
using ui_test::OnUi;
using ui_test::WaitFor;

// Queued, not waited for: a click that opens a nested modal box returns only when it closes.
void QueueClick(Window& button) {
  QWidget* widget = test::WidgetOf(button);
  QMetaObject::invokeMethod(
      qApp, [widget] { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, 15)); },
      Qt::QueuedConnection);
}

// The proxy dialog run on a worker thread; the test plays the user.
class DialogRun {
 public:
  CZvProxySettingDlg& Dialog() { return dialog_; }
  bool Finished() { return modal_.Finished(); }
  int Result() { return static_cast<int>(modal_.Result()); }
  // What was entered; read once Result() has come.
  const ProxyInfo& Info() const { return dialog_.m_info; }

  Window* Focus() {
    Window* focus = nullptr;
    OnUi([&] { focus = Window::GetFocus(); });
    return focus;
  }
  void Type(Edit& edit, const QString& text) {
    OnUi([&] {
      edit.SetFocus();
      QTest::keyClicks(test::WidgetOf(edit), text);
    });
  }
  void Click(Window& button) { QueueClick(button); }

 private:
  CZvProxySettingDlg dialog_;
  ui_test::ModalRun modal_{dialog_};
};

class ProxyDialog : public testing::Test {
 protected:
  void SetUp() override { SetResourceModule(&res::Module()); }
  void TearDown() override { SetResourceModule(nullptr); }

  // The current user's Internet Settings.
  void SystemProxy(const char* enable, const char* server) {
    std::string hive = "[Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n";
    hive += std::string("\"ProxyEnable\"=dword:") + enable + "\n";
    if (server) hive += std::string("\"ProxyServer\"=sz:\"") + server + "\"\n";
    registry_.WriteUserHive(hive);
  }

  ScopedRegistry registry_;
};

TEST_F(ProxyDialog, LayoutLimitsAndPassword) {
  ui_test::RunScript([&] {
    DialogRun run;
    CZvProxySettingDlg& d = run.Dialog();
    RECT client;
    OnUi([&] { d.GetClientRect(&client); });
    EXPECT_EQ(client, (RECT{0, 0, 450, 308}));
    EXPECT_EQ(ChildRect(d, d.m_editAddress), (RECT{181, 136, 349, 154}));
    EXPECT_EQ(ChildRect(d, d.m_editPort), (RECT{181, 161, 349, 179}));
    EXPECT_EQ(ChildRect(d, d.m_editID), (RECT{181, 186, 349, 204}));
    EXPECT_EQ(ChildRect(d, d.m_editPassword), (RECT{181, 211, 349, 229}));
    EXPECT_EQ(ChildRect(d, d.m_btnOK), (RECT{255, 261, 340, 296}));
    EXPECT_EQ(ChildRect(d, d.m_btnCancel), (RECT{350, 261, 435, 296}));
    EXPECT_EQ(d.m_btnOK.GetDlgCtrlID(), IDYES);
    EXPECT_EQ(d.m_btnCancel.GetDlgCtrlID(), IDNO);
    EXPECT_EQ(d.m_btnOK.GetWindowText(), LoadString(IDS_OK));
    EXPECT_EQ(d.m_btnCancel.GetWindowText(), LoadString(IDS_CANCEL));
    EXPECT_EQ(d.m_strCaption, LoadString(IDS_PROXY_CAPTION));

    EXPECT_EQ(d.m_editAddress.GetLimitText(), 256u);
    EXPECT_EQ(d.m_editPort.GetLimitText(), 5u);
    EXPECT_EQ(d.m_editID.GetLimitText(), 127u);
    EXPECT_EQ(d.m_editPassword.GetLimitText(), 47u);
    EXPECT_EQ(d.m_editPassword.GetStyle() & ES_PASSWORD, ES_PASSWORD);
    run.Type(d.m_editPort, "1234567");
    EXPECT_EQ(d.m_editPort.GetWindowText(), L"12345");
    run.Type(d.m_editPassword, QString(60, 'p'));
    EXPECT_EQ(d.m_editPassword.GetWindowText(), std::wstring(47, L'p'));
    QString shown;
    OnUi([&] { shown = qobject_cast<QLineEdit*>(test::WidgetOf(d.m_editPassword))->displayText(); });
    EXPECT_EQ(shown, QString(47, QChar('*')));

    // Tab order: the edits top down, then OK and Cancel.
    OnUi([&] { d.m_editAddress.SetFocus(); });
    std::vector<Window*> order{&d.m_editPort, &d.m_editID, &d.m_editPassword, &d.m_btnOK,
                               &d.m_btnCancel, &d.m_editAddress};
    for (Window* next : order) {
      ui_test::PressKey(Qt::Key_Tab);
      EXPECT_EQ(run.Focus(), next);
    }
    std::vector<Window*> stops;
    for (Window* child : d.GetChildren())
      if (child->GetStyle() & WS_TABSTOP) stops.push_back(child);
    EXPECT_EQ(stops.size(), 6u);
  });
}

struct PrefillCase {
  const char* name;
  const char* enable;
  const char* server;  // null: no value
  const wchar_t* address;
  const wchar_t* port;
  int focused;  // 0 address, 2 ID
};
void PrintTo(const PrefillCase& c, std::ostream* os) { *os << c.name; }

class Prefill : public ProxyDialog, public testing::WithParamInterface<PrefillCase> {};

TEST_P(Prefill, OffersTheSystemProxyAndFocusesTheFirstEmptyField) {
  SystemProxy(GetParam().enable, GetParam().server);
  ui_test::RunScript([&] {
    DialogRun run;
    CZvProxySettingDlg& d = run.Dialog();
    EXPECT_EQ(d.m_editAddress.GetWindowText(), GetParam().address);
    EXPECT_EQ(d.m_editPort.GetWindowText(), GetParam().port);
    EXPECT_EQ(d.m_editID.GetWindowText(), L"");
    Window* expected = GetParam().focused == 0 ? static_cast<Window*>(&d.m_editAddress) : &d.m_editID;
    EXPECT_EQ(run.Focus(), expected);
    ui_test::RenderOnUi(d);  // the first erase focuses once more, by the same rule
    EXPECT_EQ(run.Focus(), expected);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Prefill,
    testing::Values(PrefillCase{"enabled", "00000001", "127.0.0.1:3128", L"127.0.0.1", L"3128", 2},
                    PrefillCase{"disabled", "00000000", "127.0.0.1:3128", L"", L"", 0},
                    PrefillCase{"no_server", "00000001", nullptr, L"", L"", 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ProxyDialog, FocusRuleOverPartlyFilledFields) {
  ui_test::RunScript([&] {
    DialogRun run;
    CZvProxySettingDlg& d = run.Dialog();
    auto focusAfter = [&](const wchar_t* address, const wchar_t* port, const wchar_t* id,
                          const wchar_t* password) {
      Window* focus = nullptr;
      OnUi([&] {
        d.m_editAddress.SetWindowText(address);
        d.m_editPort.SetWindowText(port);
        d.m_editID.SetWindowText(id);
        d.m_editPassword.SetWindowText(password);
        d.FocusFirstEmpty();
        focus = Window::GetFocus();
      });
      return focus;
    };
    EXPECT_EQ(focusAfter(L"", L"", L"", L""), &d.m_editAddress);
    EXPECT_EQ(focusAfter(L"a", L"", L"", L""), &d.m_editPort);
    EXPECT_EQ(focusAfter(L"", L"1", L"", L""), &d.m_editID);
    EXPECT_EQ(focusAfter(L"a", L"1", L"u", L""), &d.m_editPassword);
    EXPECT_EQ(focusAfter(L"", L"", L"u", L""), &d.m_editPassword);
    // All filled: the focus stays where it was.
    OnUi([&] { d.m_btnOK.SetFocus(); });
    EXPECT_EQ(focusAfter(L"a", L"1", L"u", L"p"), &d.m_btnOK);
  });
}

TEST_F(ProxyDialog, EscapeAndAltF4DoNothing) {
  ui_test::RunScript([&] {
    DialogRun run;
    ui_test::PressKey(Qt::Key_Escape);
    ui_test::PressKey(Qt::Key_F4, Qt::AltModifier);
    OnUi([] { QCoreApplication::processEvents(); });
    EXPECT_FALSE(run.Finished());
    EXPECT_EQ(Innermost<CZvProxySettingDlg>(), &run.Dialog());
  });
}

// How the user presses the Cancel button: a click, or Enter while it has the focus.
enum class CancelPress { Click, EnterOnTheFocusedButton };
void PrintTo(CancelPress press, std::ostream* os) {
  *os << (press == CancelPress::Click ? "click" : "enter on the focused button");
}

class CancelAsksFirst : public ProxyDialog, public testing::WithParamInterface<CancelPress> {
 protected:
  void Press(DialogRun& run) {
    CZvProxySettingDlg& d = run.Dialog();
    if (GetParam() == CancelPress::Click) {
      run.Click(d.m_btnCancel);
      return;
    }
    OnUi([&] { d.m_btnCancel.SetFocus(); });
    ui_test::PressKey(Qt::Key_Return);
  }
};

TEST_P(CancelAsksFirst, AndTakesNoEntries) {
  ui_test::RunScript([&] {
    DialogRun run;
    CZvProxySettingDlg& d = run.Dialog();
    run.Type(d.m_editAddress, "proxy.example");
    Press(run);
    ASSERT_TRUE(WaitFor([] { return Innermost<CZvMessageBoxDlg>() != nullptr; }));
    CZvMessageBoxDlg* box = Innermost<CZvMessageBoxDlg>();
    EXPECT_EQ(std::wstring(box->m_pszText), LoadString(IDS_PROXY_CONFIRM_CANCEL));
    EXPECT_EQ(box->m_nType, ZV_MB_YESNO);
    // Yes: set the proxy up after all; the dialog stays, the focus back on the first empty field.
    run.Click(*box->GetDlgItem(IDYES));
    ASSERT_TRUE(WaitFor([] { return Innermost<CZvMessageBoxDlg>() == nullptr; }));
    EXPECT_FALSE(run.Finished());
    EXPECT_EQ(run.Focus(), &d.m_editPort);
    // No: cancelled, and what was typed is not taken.
    Press(run);
    ASSERT_TRUE(WaitFor([] { return Innermost<CZvMessageBoxDlg>() != nullptr; }));
    run.Click(*Innermost<CZvMessageBoxDlg>()->GetDlgItem(IDNO));
    EXPECT_EQ(run.Result(), IDNO);
    EXPECT_EQ(run.Info().use, 0);
    EXPECT_EQ(run.Info().addr, L"");
  });
}

INSTANTIATE_TEST_SUITE_P(Presses, CancelAsksFirst,
                         testing::Values(CancelPress::Click, CancelPress::EnterOnTheFocusedButton),
                         [](const auto& test) {
                           return std::string(test.param == CancelPress::Click
                                                  ? "click"
                                                  : "enter_on_the_focused_button");
                         });

struct OkCase {
  const char* name;
  QString address, port, id, password;  // typed; an empty one is left alone
  ProxyInfo stored;
};

void PrintTo(const OkCase& c, std::ostream* os) { *os << c.name; }

class ProxyDialogOk : public ProxyDialog, public testing::WithParamInterface<OkCase> {};

TEST_P(ProxyDialogOk, TakesEveryFieldAsTyped) {
  const OkCase& c = GetParam();
  ui_test::RunScript([&] {
    DialogRun run;
    CZvProxySettingDlg& d = run.Dialog();
    const std::pair<Edit*, QString> typed[] = {{&d.m_editAddress, c.address},
                                               {&d.m_editPort, c.port},
                                               {&d.m_editID, c.id},
                                               {&d.m_editPassword, c.password}};
    for (const auto& [edit, text] : typed)
      if (!text.isEmpty()) run.Type(*edit, text);
    run.Click(d.m_btnOK);
    EXPECT_EQ(run.Result(), IDYES);
    EXPECT_EQ(run.Info().use, c.stored.use);
    EXPECT_EQ(run.Info().addr, c.stored.addr);
    EXPECT_EQ(run.Info().port, c.stored.port);
    EXPECT_EQ(run.Info().username, c.stored.username);
    EXPECT_EQ(run.Info().passwd, c.stored.passwd);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ProxyDialogOk,
    testing::Values(OkCase{"every_field", "proxy.example", "80ab", "user", "pa ss",
                           ProxyInfo{1, L"proxy.example", 80, L"user", L"pa ss"}},
                    OkCase{"every_field_empty", "", "", "", "", ProxyInfo{1, L"", 0, L"", L""}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProxyDialog, EnterInAnEditEndsWithOne) {
  ui_test::RunScript([&] {
    DialogRun run;
    CZvProxySettingDlg& d = run.Dialog();
    run.Type(d.m_editAddress, "10.0.0.1");
    run.Type(d.m_editPort, "8080");
    ui_test::PressKey(Qt::Key_Return);
    EXPECT_EQ(run.Result(), IDOK);
    EXPECT_EQ(run.Info().addr, L"10.0.0.1");
    EXPECT_EQ(run.Info().port, 8080);
  });
}

TEST_F(ProxyDialog, TheEditsArePaintedWithTheDialogsBrush) {
  ui_test::RunScript([&] {
    DialogRun run;
    CZvProxySettingDlg& d = run.Dialog();
    EXPECT_FALSE(d.m_brush.IsHollow());
    EXPECT_EQ(d.m_brush.Color(), RGB(255, 255, 255));
    // A point of the empty ID edit, which does not have the focus.
    const int x = 300;
    const int y = 195;
    EXPECT_EQ(ui_test::PixelAt(ui_test::RenderOnUi(d), x, y), RGB(255, 255, 255));
    // Whatever the brush holds is what the edits show.
    OnUi([&] { d.m_brush = Brush(RGB(200, 10, 10)); });
    EXPECT_EQ(ui_test::PixelAt(ui_test::RenderOnUi(d), x, y), RGB(200, 10, 10));
    run.Click(d.m_btnOK);
    EXPECT_EQ(run.Result(), IDYES);
    EXPECT_TRUE(d.m_brush.IsHollow());  // released with the font when the dialog ended
    EXPECT_TRUE(d.m_fontEdit.IsNull());
  });
}

// ---- The prompt of the download drivers --------------------------------------------------------

TEST_F(ProxyDialog, ThePromptHandsBackWhatWasEntered) {
  ui_test::RunScript([&] {
    CProxySettingPrompt prompt;
    ProxyInfo entered;
    auto answer = std::async(std::launch::async, [&] { return prompt.RunProxySettingDialog(entered); });
    ASSERT_TRUE(WaitFor([] { return Innermost<CZvProxySettingDlg>() != nullptr; }));
    CZvProxySettingDlg* d = Innermost<CZvProxySettingDlg>();
    OnUi([&] {
      d->m_editAddress.SetWindowText(L"127.0.0.1");
      d->m_editPort.SetWindowText(L"3128");
    });
    ui_test::ClickAt(d->m_btnOK, QPoint(20, 15));
    EXPECT_EQ(answer.get(), kProxyDialogOkButton);
    EXPECT_EQ(entered.use, 1);
    EXPECT_EQ(entered.addr, L"127.0.0.1");
    EXPECT_EQ(entered.port, 3128);
  });
}

// Finding the system proxy may look a host name up: the prompt does it on the calling thread,
// before the dialog is handed over, so a slow lookup never holds the window up.
TEST_F(ProxyDialog, ThePromptFindsTheSystemProxyBeforeHandingOver) {
  class SettingsChangeAtHandOver : public CProxySettingPrompt {
   public:
    explicit SettingsChangeAtHandOver(std::function<void()> change) : change_(std::move(change)) {}
    void BeforeHandOver() override { change_(); }

   private:
    std::function<void()> change_;
  };
  SystemProxy("00000001", "127.0.0.1:3128");
  ui_test::RunScript([&] {
    SettingsChangeAtHandOver prompt([&] { SystemProxy("00000000", nullptr); });
    ProxyInfo entered;
    auto answer = std::async(std::launch::async, [&] { return prompt.RunProxySettingDialog(entered); });
    ASSERT_TRUE(WaitFor([] { return Innermost<CZvProxySettingDlg>() != nullptr; }));
    CZvProxySettingDlg* d = Innermost<CZvProxySettingDlg>();
    std::wstring address;
    std::wstring port;
    OnUi([&] {
      address = d->m_editAddress.GetWindowText();
      port = d->m_editPort.GetWindowText();
    });
    EXPECT_EQ(address, L"127.0.0.1");
    EXPECT_EQ(port, L"3128");
    ui_test::ClickAt(d->m_btnOK, QPoint(20, 15));
    EXPECT_EQ(answer.get(), kProxyDialogOkButton);
  });
}

TEST_F(ProxyDialog, ThePromptShowsNothingOnceTheTransfersAreCancelled) {
  auto cancellation = std::make_shared<platform::net::TransferCancellation>();
  cancellation->Cancel();
  ui_test::RunScript([&] {
    platform::net::ScopedTransferCancellation scope(cancellation);
    CProxySettingPrompt prompt;
    ProxyInfo entered;
    EXPECT_EQ(prompt.RunProxySettingDialog(entered), IDCANCEL);
    prompt.ShowProxyLoginFailed();  // returns at once: nothing to answer
    EXPECT_EQ(entered.use, 0);
    EXPECT_EQ(test::InnermostModalDialog(), nullptr);
  });
}

// ---- The prompts and the worker's stop request -------------------------------------------------

// One of the two prompts, run as the download worker runs it: on its own thread, under the
// worker's stop request. The result is the proxy dialog's end code, or 0 for the message box.
enum class PromptKind { ProxyDialog, LoginFailed };
void PrintTo(PromptKind kind, std::ostream* os) {
  *os << (kind == PromptKind::ProxyDialog ? "proxy dialog" : "login-failed box");
}

class WorkerPrompt {
 public:
  WorkerPrompt(CProxySettingPrompt& prompt, PromptKind kind,
               std::shared_ptr<platform::net::TransferCancellation> stop) {
    answer_ = std::async(std::launch::async, [&prompt, kind, stop, this] {
      platform::net::ScopedTransferCancellation scope(stop);
      if (kind == PromptKind::LoginFailed) {
        prompt.ShowProxyLoginFailed();
        return 0;
      }
      return prompt.RunProxySettingDialog(entered_);
    });
  }
  // Ends what the prompt left open, however the test went, so that the worker always returns.
  ~WorkerPrompt() {
    while (answer_.valid() &&
           answer_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      OnUi([] {
        if (Dialog* open = test::InnermostModalDialog()) open->EndDialog(IDCANCEL);
      });
    }
  }
  // The answer; nullopt when the prompt has not returned within `ms`.
  std::optional<int> Answer(int ms = 5000) {
    if (answer_.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready)
      return std::nullopt;
    return answer_.get();
  }
  const ProxyInfo& Entered() const { return entered_; }

 private:
  ProxyInfo entered_;
  std::future<int> answer_;
};

// The window closes, and the worker's stop is requested, while the prompt is on its way to the
// user-interface thread.
class OvertakenPrompt : public CProxySettingPrompt {
 public:
  explicit OvertakenPrompt(std::shared_ptr<platform::net::TransferCancellation> stop)
      : stop_(std::move(stop)) {}

 protected:
  void BeforeHandOver() override { stop_->Cancel(); }

 private:
  std::shared_ptr<platform::net::TransferCancellation> stop_;
};

class OvertakenPrompts : public ProxyDialog, public testing::WithParamInterface<PromptKind> {};

TEST_P(OvertakenPrompts, OpenNothing) {
  auto stop = std::make_shared<platform::net::TransferCancellation>();
  ui_test::RunScript([&] {
    OvertakenPrompt prompt(stop);
    WorkerPrompt run(prompt, GetParam(), stop);
    // Nothing would end a dialog that opened now: the prompt must not open one.
    const std::optional<int> answer = run.Answer();
    ASSERT_TRUE(answer.has_value()) << "a dialog opened after the stop request";
    EXPECT_EQ(*answer, GetParam() == PromptKind::ProxyDialog ? IDCANCEL : 0);
    EXPECT_EQ(run.Entered().use, 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, OvertakenPrompts,
                         testing::Values(PromptKind::ProxyDialog, PromptKind::LoginFailed),
                         [](const auto& test) {
                           return std::string(test.param == PromptKind::ProxyDialog
                                                  ? "proxy_dialog"
                                                  : "login_failed_box");
                         });

struct StopCase {
  const char* name;
  PromptKind kind;
  bool confirmationOpen;  // the proxy dialog asks whether to cancel when the stop comes
  bool fromUiThread;      // the stop is requested on the user-interface thread
  int answer;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopRequests : public ProxyDialog, public testing::WithParamInterface<StopCase> {};

TEST_P(StopRequests, EndAnOpenPrompt) {
  auto stop = std::make_shared<platform::net::TransferCancellation>();
  ui_test::RunScript([&] {
    CProxySettingPrompt prompt;
    WorkerPrompt run(prompt, GetParam().kind, stop);
    if (GetParam().kind == PromptKind::ProxyDialog) {
      ASSERT_TRUE(WaitFor([] { return Innermost<CZvProxySettingDlg>() != nullptr; }));
      if (GetParam().confirmationOpen) {
        QueueClick(Innermost<CZvProxySettingDlg>()->m_btnCancel);
        ASSERT_TRUE(WaitFor([] { return Innermost<CZvMessageBoxDlg>() != nullptr; }));
      }
    } else {
      ASSERT_TRUE(WaitFor([] { return Innermost<CZvMessageBoxDlg>() != nullptr; }));
    }
    if (GetParam().fromUiThread) {
      OnUi([&] { stop->Cancel(); });
    } else {
      stop->Cancel();
    }
    const std::optional<int> answer = run.Answer();
    ASSERT_TRUE(answer.has_value()) << "the stop request did not end the prompt";
    EXPECT_EQ(*answer, GetParam().answer);
    EXPECT_EQ(run.Entered().use, 0);
    EXPECT_TRUE(WaitFor([] { return test::InnermostModalDialog() == nullptr; }));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopRequests,
    testing::Values(
        StopCase{"proxy_dialog", PromptKind::ProxyDialog, false, false, IDCANCEL},
        StopCase{"proxy_dialog_stopped_on_the_ui_thread", PromptKind::ProxyDialog, false, true,
                 IDCANCEL},
        // The confirmation ends with the dialog, which counts as a cancel.
        StopCase{"proxy_dialog_asking_to_confirm", PromptKind::ProxyDialog, true, false, IDNO},
        StopCase{"login_failed_box", PromptKind::LoginFailed, false, false, 0},
        StopCase{"login_failed_box_stopped_on_the_ui_thread", PromptKind::LoginFailed, false, true,
                 0}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
