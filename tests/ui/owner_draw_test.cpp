// What owner-drawn push buttons are asked to draw: the whole button on a repaint, only the part
// that changed when the pushed state or the focus moves, and the item state that goes with it.
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/ui.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;
using ui_test::OnUi;
using ui_test::WaitFor;

constexpr UINT kTemplate = 510;
constexpr UINT kDefTemplate = 511;
constexpr UINT kOther = 20;
constexpr UINT kPlain = 21;
constexpr DWORD kStop = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

const DialogControlTemplate kDefButton[] = {
    {L"Button", L"plain", kPlain, kStop | BS_DEFPUSHBUTTON, 10, 10, 40, 14},
};
const DialogTemplate kDialogs[] = {
    {kTemplate, WS_POPUP, 0, 0, 0, 160, 60, L"MS Shell Dlg", 8, {}},
    {kDefTemplate, WS_POPUP, 0, 0, 0, 160, 60, L"MS Shell Dlg", 8, kDefButton},
};
const ResourceModule kModule{1041, {}, {}, {}, kDialogs};

struct Draw {
  UINT action;
  UINT state;
  bool operator==(const Draw&) const = default;
};

void PrintTo(const Draw& d, std::ostream* os) { *os << "{action " << d.action << ", state 0x" << std::hex << d.state << "}"; }

// An owner-drawn button that records what it is asked to draw.
class RecordingButton : public Button {
 public:
  std::vector<Draw> draws;  // user-interface thread only
  void DrawItem(LPDRAWITEMSTRUCT item) override {
    draws.push_back({item->itemAction, item->itemState});
    item->hDC->FillSolidRect(item->rcItem, RGB(10, 20, 30));
  }
};

// OK (owner-drawn, the default id), another owner-drawn button, a plain push button and an
// edit box, in that tab order.
class ButtonsDialog : public Dialog {
 public:
  explicit ButtonsDialog(UINT id = kTemplate) : Dialog(id, nullptr) {}
  RecordingButton ok, other;
  Button plain;
  Edit edit;
  std::vector<WORD> commands;

  BOOL OnInitDialog() override {
    ok.Create(L"OK", kStop | BS_OWNERDRAW, RECT{10, 10, 60, 30}, this, IDOK);
    other.Create(L"other", kStop | BS_OWNERDRAW, RECT{70, 10, 120, 30}, this, kOther);
    if (!GetDlgItem(kPlain)) plain.Create(L"plain", kStop, RECT{10, 40, 60, 60}, this, kPlain);
    edit.Create(kStop, RECT{70, 40, 150, 58}, this, 0);
    return Dialog::OnInitDialog();
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    return TRUE;
  }
};

class OwnerDraw : public testing::Test {
 protected:
  void SetUp() override { SetResourceModule(&kModule); }
  void TearDown() override { SetResourceModule(nullptr); }
};

// Runs `step` and returns the first draw each button gets after it.
std::vector<Draw> NextDraws(const std::vector<RecordingButton*>& buttons, const std::function<void()>& step) {
  std::vector<std::size_t> before;
  OnUi([&] {
    for (RecordingButton* b : buttons) before.push_back(b->draws.size());
  });
  step();
  std::vector<Draw> next;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    RecordingButton* b = buttons[i];
    EXPECT_TRUE(WaitFor([&] { return b->draws.size() > before[i]; })) << "button " << b->GetDlgCtrlID();
    OnUi([&] { next.push_back(b->draws.size() > before[i] ? b->draws[before[i]] : Draw{0, 0xFFFF}); });
  }
  return next;
}

void Key(Qt::Key key, bool press) {
  OnUi([&] {
    QWidget* w = ui_test::FocusWidget();
    if (press) {
      QTest::keyPress(w, key);
    } else {
      QTest::keyRelease(w, key);
    }
  });
}

TEST_F(OwnerDraw, EachChangeDrawsItsOwnPartWithTheStateOfTheButton) {
  ButtonsDialog dialog;
  ui_test::RunScript([&] {
    std::optional<ui_test::ModalRun> run;
    std::vector<Draw> first = NextDraws({&dialog.ok, &dialog.other}, [&] { run.emplace(dialog); });
    // The first paint draws everything; OK is the default button and has the focus.
    EXPECT_EQ(first[0], (Draw{ODA_DRAWENTIRE, ODS_DEFAULT | ODS_FOCUS}));
    EXPECT_EQ(first[1], (Draw{ODA_DRAWENTIRE, 0}));

    // Tab: the focus part of both buttons.
    std::vector<Draw> tab = NextDraws({&dialog.ok, &dialog.other}, [] { ui_test::PressKey(Qt::Key_Tab); });
    EXPECT_EQ(tab[0], (Draw{ODA_FOCUS, ODS_DEFAULT}));
    EXPECT_EQ(tab[1], (Draw{ODA_FOCUS, ODS_FOCUS}));

    // The space key presses and releases: the select part, pushed and then not.
    EXPECT_EQ(NextDraws({&dialog.other}, [] { Key(Qt::Key_Space, true); })[0],
              (Draw{ODA_SELECT, ODS_SELECTED | ODS_FOCUS}));
    EXPECT_EQ(NextDraws({&dialog.other}, [] { Key(Qt::Key_Space, false); })[0], (Draw{ODA_SELECT, ODS_FOCUS}));
    OnUi([&] { EXPECT_EQ(dialog.commands, std::vector<WORD>{kOther}); });

    // A plain push button with the focus takes over the default look, and gives it back.
    std::vector<Draw> toPlain = NextDraws({&dialog.ok, &dialog.other}, [] { ui_test::PressKey(Qt::Key_Tab); });
    EXPECT_EQ(toPlain[0], (Draw{ODA_DRAWENTIRE, 0}));
    EXPECT_EQ(toPlain[1], (Draw{ODA_FOCUS, 0}));
    EXPECT_EQ(NextDraws({&dialog.ok}, [] { ui_test::PressKey(Qt::Key_Tab); })[0], (Draw{ODA_DRAWENTIRE, ODS_DEFAULT}));

    // A new default id moves the default look; disabling and invalidating draw everything.
    std::vector<Draw> moved = NextDraws({&dialog.ok, &dialog.other}, [&] { dialog.SetDefID(kOther); });
    EXPECT_EQ(moved[0], (Draw{ODA_DRAWENTIRE, 0}));
    EXPECT_EQ(moved[1], (Draw{ODA_DRAWENTIRE, ODS_DEFAULT}));
    EXPECT_EQ(NextDraws({&dialog.other}, [&] { dialog.other.EnableWindow(FALSE); })[0],
              (Draw{ODA_DRAWENTIRE, ODS_DEFAULT | ODS_DISABLED}));
    EXPECT_EQ(NextDraws({&dialog.ok}, [&] { dialog.ok.InvalidateRect(nullptr, FALSE); })[0], (Draw{ODA_DRAWENTIRE, 0}));

    // Enter outside any push button clicks the default id.
    ui_test::PressKey(Qt::Key_Return);
    OnUi([&] { EXPECT_EQ(dialog.commands.back(), kOther); });
  });
}

TEST_F(OwnerDraw, TheTemplatesDefaultPushButtonGivesTheDefaultId) {
  ButtonsDialog dialog(kDefTemplate);
  ui_test::RunScript([&] {
    ui_test::ModalRun run(dialog);
    EXPECT_EQ(dialog.GetDefID(), kPlain);
    EXPECT_FALSE(dialog.ok.GetItemState() & ODS_DEFAULT);
  });
}

TEST_F(OwnerDraw, ButtonsOutsideADialogAreNeverTheDefault) {
  ui_test::HostWindow host;
  RecordingButton button;
  ASSERT_TRUE(button.Create(L"", kStop | BS_OWNERDRAW, RECT{0, 0, 40, 20}, &host, IDOK));
  EXPECT_EQ(button.GetItemState() & ODS_DEFAULT, 0u);
  test::Render(button);
  ASSERT_FALSE(button.draws.empty());
  EXPECT_EQ(button.draws.back(), (Draw{ODA_DRAWENTIRE, 0}));
}

}  // namespace
