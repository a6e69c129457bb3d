// The skinned message box, run from a worker thread as the download does. The test steps run as
// a script beside the user-interface thread, which runs the box's modal loop.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "downloader/ButtonEx.h"
#include "downloader/InterfaceFont.h"
#include "downloader/ZvMessageBoxDlg.h"
#include "res/resource_ids.h"
#include "res/resources.h"
#include "skin_test.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;
using ui_test::OnUi;
using ui_test::PixelAt;
using ui_test::WaitFor;

// ZvMessageBox on a worker thread, as the download driver calls it.
class BoxRun {
 public:
  BoxRun(std::wstring text, UINT type, int width = 0, int height = 0) : m_text(std::move(text)) {
    m_result = std::async(std::launch::async,
                          [=, this] { return ZvMessageBox(nullptr, m_text.c_str(), type, width, height); });
    EXPECT_TRUE(WaitFor([&] { return FindBox() != nullptr; }));
    m_box = FindBox();
  }
  ~BoxRun() {
    if (!m_result.valid()) return;
    if (!Finished() && m_box) m_box->EndDialog(IDCANCEL);
    m_result.wait();
  }
  CZvMessageBoxDlg& Box() { return *m_box; }
  bool Finished() { return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  int Result() {
    EXPECT_EQ(m_result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return Finished() ? m_result.get() : -1;
  }
  void Click(UINT id) {
    Window* button = m_box->GetDlgItem(static_cast<int>(id));
    ASSERT_NE(button, nullptr);
    ui_test::ClickAt(*button, QPoint(30, 17));
  }

 private:
  static CZvMessageBoxDlg* FindBox() { return ui_test::Innermost<CZvMessageBoxDlg>(); }
  std::wstring m_text;
  std::future<int> m_result;
  CZvMessageBoxDlg* m_box = nullptr;
};

class MessageBox : public ui_test::SkinTest {};

// MB_RETRYCANCEL, a type the box has no buttons of its own for.
constexpr UINT kRetryCancel = 5;

struct ButtonCase {
  const char* name;
  UINT type;
  UINT button;
  int result;
};

class MessageBoxButtons : public MessageBox, public testing::WithParamInterface<ButtonCase> {};

TEST_P(MessageBoxButtons, ReturnTheirCode) {
  ui_test::RunScript([&] {
    BoxRun run(L"text", GetParam().type);
    run.Click(GetParam().button);
    EXPECT_EQ(run.Result(), GetParam().result);
  });
}

INSTANTIATE_TEST_SUITE_P(Box, MessageBoxButtons,
                         testing::Values(ButtonCase{"ok", ZV_MB_OK, IDC_ZV_MESSAGEBOX_OK, IDOK},
                                         ButtonCase{"yes", ZV_MB_YESNO, IDYES, IDYES},
                                         ButtonCase{"no", ZV_MB_YESNO, IDNO, IDNO},
                                         ButtonCase{"other_type_gets_ok", kRetryCancel,
                                                    IDC_ZV_MESSAGEBOX_OK, IDOK}),
                         [](const auto& p) { return std::string(p.param.name); });

// Each button's place, caption and skin: OK and Yes filled with a white caption, No outlined
// with its caption in the skin's blue.
TEST_F(MessageBox, TheButtonsSitAndLookWhereTheSkinPutsThem) {
  constexpr COLORREF kWhite = RGB(255, 255, 255);
  constexpr COLORREF kSkinBlue = RGB(0, 91, 144);
  struct Place {
    UINT type, id;
    RECT rect;
    UINT caption;
    COLORREF text;
    COLORREF face;  // above the caption
  };
  ui_test::RunScript([&] {
    const Place places[] = {
        {ZV_MB_OK, IDC_ZV_MESSAGEBOX_OK, {127, 135, 196, 170}, IDS_OK, kWhite, kSkinBlue},
        {ZV_MB_YESNO, IDYES, {88, 135, 157, 170}, IDS_YES, kWhite, kSkinBlue},
        {ZV_MB_YESNO, IDNO, {162, 135, 231, 170}, IDS_NO, kSkinBlue, kWhite}};
    for (const Place& p : places) {
      BoxRun run(L"text", p.type);
      RECT box, button;
      run.Box().GetWindowRect(&box);
      auto* skinned = dynamic_cast<CButtonEx*>(run.Box().GetDlgItem(static_cast<int>(p.id)));
      ASSERT_NE(skinned, nullptr) << p.id;
      skinned->GetWindowRect(&button);
      EXPECT_EQ((RECT{button.left - box.left, button.top - box.top, button.right - box.left,
                      button.bottom - box.top}),
                p.rect)
          << p.id;
      EXPECT_EQ(box.right - box.left, 320);
      EXPECT_EQ(box.bottom - box.top, 180);
      EXPECT_EQ(skinned->GetWindowText(), LoadString(p.caption)) << p.id;
      EXPECT_EQ(skinned->m_crText, p.text) << p.id;
      EXPECT_EQ(PixelAt(ui_test::RenderOnUi(*skinned), 34, 3), p.face) << p.id;
    }
  });
}

TEST_F(MessageBox, EscapeAltF4AndCloseLeaveItOpen) {
  ui_test::RunScript([&] {
    BoxRun run(L"text", ZV_MB_YESNO);
    ui_test::PressKey(Qt::Key_Escape);
    ui_test::PressKey(Qt::Key_F4, Qt::AltModifier);
    OnUi([&] { test::WidgetOf(run.Box())->close(); });
    run.Box().SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(run.Finished());
    EXPECT_TRUE(run.Box().IsWindowVisible());
    run.Click(IDNO);
    EXPECT_EQ(run.Result(), IDNO);
  });
}

TEST_F(MessageBox, EnterRightAfterOpeningPressesTheFirstButton) {
  ui_test::RunScript([&] {
    for (auto [type, expected] : {std::pair{ZV_MB_OK, IDOK}, std::pair{ZV_MB_YESNO, IDYES}}) {
      BoxRun run(L"text", type);
      ui_test::PressKey(Qt::Key_Return);
      EXPECT_EQ(run.Result(), expected);
    }
  });
}

TEST_F(MessageBox, TabMovesFromYesToNo) {
  ui_test::RunScript([&] {
    BoxRun run(L"text", ZV_MB_YESNO);
    ASSERT_NE(Window::GetFocus(), nullptr);
    EXPECT_EQ(Window::GetFocus()->GetDlgCtrlID(), IDYES);
    ui_test::PressKey(Qt::Key_Tab);
    EXPECT_EQ(Window::GetFocus()->GetDlgCtrlID(), IDNO);
    ui_test::PressKey(Qt::Key_Return);
    EXPECT_EQ(run.Result(), IDNO);
  });
}

TEST_F(MessageBox, ASizeIsTakenOnlyWithBothDimensions) {
  ui_test::RunScript([&] {
    {
      BoxRun run(L"text", ZV_MB_OK, 400, 0);
      RECT r;
      run.Box().GetClientRect(&r);
      EXPECT_EQ(r, (RECT{0, 0, 320, 180}));
    }
    BoxRun run(L"text", ZV_MB_OK, 400, 250);
    RECT r;
    run.Box().GetClientRect(&r);
    EXPECT_EQ(r, (RECT{0, 0, 400, 250}));
  });
}

TEST_F(MessageBox, ItIsAToolWindowWithOnlyTheLogoInItsStrip) {
  ui_test::RunScript([&] {
    BoxRun run(L"text", ZV_MB_OK);
    EXPECT_TRUE(run.Box().GetExStyle() & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(run.Box().GetExStyle() & WS_EX_APPWINDOW);
    EXPECT_TRUE(run.Box().GetClassStyle() & CS_DROPSHADOW);
    QImage image = ui_test::RenderOnUi(run.Box());
    EXPECT_EQ(PixelAt(image, 200, 15), RGB(0, 91, 144));  // no caption right of the logo
    int logoWhite = 0;
    for (int y = 9; y < 21; ++y)
      for (int x = 10; x < 109; ++x) logoWhite += PixelAt(image, x, y) == RGB(255, 255, 255);
    EXPECT_GT(logoWhite, 100);
    EXPECT_EQ(PixelAt(image, 160, 126), RGB(125, 175, 181));  // the skin's separator
  });
}

TEST_F(MessageBox, TheTitleStripDragsTheWindowDownToRowThirty) {
  ui_test::RunScript([&] {
    BoxRun run(L"text", ZV_MB_OK);
    CZvMessageBoxDlg& box = run.Box();
    auto hit = [&](int y) {
      POINT p{100, y};
      box.ClientToScreen(&p);
      return box.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    };
    EXPECT_EQ(hit(0), HTCAPTION);
    EXPECT_EQ(hit(30), HTCAPTION);
    EXPECT_EQ(hit(31), HTCLIENT);

    auto drag = [&](int y) {
      QPoint moved;
      OnUi([&] {
        QWidget* w = test::WidgetOf(box);
        QPoint start = w->pos();
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, y));
        QTest::mouseMove(w, QPoint(140, y + 20));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(140, y + 20));
        moved = w->pos() - start;
      });
      return moved;
    };
    EXPECT_EQ(drag(30), QPoint(40, 20));
    EXPECT_EQ(drag(31), QPoint(0, 0));
  });
}

// Rows of the text area (below the band, above the separator) that hold dark text pixels.
std::vector<int> TextRows(const QImage& image) {
  std::vector<int> rows;
  for (int y = 41; y < 126; ++y) {
    for (int x = 3; x < 317; ++x) {
      if (qGray(image.pixel(x, y)) < 160) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST_F(MessageBox, TheTextWrapsAtLineFeedsInsideItsRectangle) {
  ui_test::RunScript([&] {
    int oneLineBottom;
    {
      BoxRun run(L"ダウンロード", ZV_MB_OK);
      std::vector<int> rows = TextRows(ui_test::RenderOnUi(run.Box()));
      ASSERT_FALSE(rows.empty());
      EXPECT_GE(rows.front(), 50);
      oneLineBottom = rows.back();
    }
    BoxRun run(L"ダウンロード\nダウンロード", ZV_MB_OK);
    QImage image = ui_test::RenderOnUi(run.Box());
    std::vector<int> rows = TextRows(image);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back(), oneLineBottom + 8);  // a second line below the first
    for (int y = 41; y < 126; ++y) {
      for (int x = 3; x < 23; ++x) ASSERT_GE(qGray(image.pixel(x, y)), 160) << "text left of x 23 at " << x << "," << y;
    }
  });
}

// The box's text put together by hand: bitmap 151, then the text in `face` at `pixels`, wrapped
// into (23, top)-(295, 180) in 0x333333 (or broken only at its line feeds, for a format of 0).
QImage ComposedText(LPCWSTR face, int pixels, int top, const std::wstring& text,
                    UINT format = DT_WORDBREAK) {
  return ui_test::Paint(320, 180, RGB(255, 255, 255), [&](DC& dc) {
    Bitmap background = Bitmap::Load(IDB_MESSAGE_BACKGROUND);
    MemoryDC source;
    source.SelectBitmap(&background);
    dc.BitBlt(0, 0, 320, 180, source, 0, 0);
    source.SelectBitmap(nullptr);
    Font font = CreateInterfaceFont(pixels, face, dc, true, false);
    dc.SelectFont(&font);
    dc.SetTextColor(0x333333);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text, RECT{23, top, 295, 180}, format);
    dc.SelectFont(nullptr);
  });
}

// The rows between the title band and the buttons.
QImage TextArea(const QImage& box) { return box.copy(0, 33, 320, 100); }

struct TextCase {
  const char* name;
  std::vector<std::wstring> installed;
  LPCWSTR face;
  int pixels;
  int top;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxText : public MessageBox, public testing::WithParamInterface<TextCase> {};

// A long first line wraps before x 295 (client width - 25), a line feed starts a new line; with
// an MS PGothic face the text starts 2 rows lower and one size larger.
TEST_P(MessageBoxText, WrapsInsideItsRectangleInItsFace) {
  const TextCase& c = GetParam();
  ui_test::InstallFonts(c.installed);
  // No characters that may not start a line (small kana, long vowel marks, stops) near the break,
  // so that the first line fills up to the last glyph that fits.
  const std::wstring text = L"指定された認証情報では接続できませんでした入力した内容を確認してから再度お試しください\n再試行しますか";
  ui_test::RunScript([&] {
    BoxRun run(text, ZV_MB_OK);
    EXPECT_EQ(std::wstring(run.Box().m_pszFace), c.face);
    QImage area = TextArea(ui_test::RenderOnUi(run.Box()));
    EXPECT_EQ(area, TextArea(ComposedText(c.face, c.pixels, c.top, text)));
    EXPECT_NE(area, TextArea(ComposedText(c.face, c.pixels, c.top == 50 ? 52 : 50, text)));
    EXPECT_NE(area, TextArea(ComposedText(c.face, c.pixels == 12 ? 13 : 12, c.top, text)));
    int left = 320, right = -1;
    for (int y = 41 - 33; y < 126 - 33; ++y)
      for (int x = 3; x < 317; ++x)
        if (qGray(area.pixel(x, y)) < 160) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    EXPECT_GE(left, 23);
    EXPECT_LE(left, 26);
    EXPECT_LT(right, 295);
    EXPECT_GE(right, 295 - 16);  // the first line is filled up to the last glyph that fits
    std::vector<int> rows = TextRows(ui_test::RenderOnUi(run.Box()));
    int lines = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) lines += i == 0 || rows[i] > rows[i - 1] + 1;
    EXPECT_EQ(lines, 3);
  });
}

// The question before a cancel breaks its long line at the blank before the product's name,
// which stays whole, and nowhere else.
TEST_P(MessageBoxText, TheCancelQuestionKeepsTheProductNameWhole) {
  const TextCase& c = GetParam();
  ui_test::InstallFonts(c.installed);
  ui_test::RunScript([&] {
    BoxRun run(LoadString(IDS_PROXY_CONFIRM_CANCEL), ZV_MB_YESNO);
    QImage box = ui_test::RenderOnUi(run.Box());
    EXPECT_EQ(TextArea(box), TextArea(ComposedText(c.face, c.pixels, c.top,
                                                   L"Proxy サーバの設定をしなければ\n"
                                                   L"ペモ・コルヴァン は正常に動作しません。\n"
                                                   L"Proxy サーバ設定を行いますか？",
                                                   0)));
  });
}

INSTANTIATE_TEST_SUITE_P(Faces, MessageBoxText,
                         testing::Values(TextCase{"latin_meiryo", {FACE_MEIRYO}, FACE_MEIRYO, 12, 50},
                                         TextCase{"japanese_meiryo", {FACE_MEIRYO_JP}, FACE_MEIRYO_JP, 12, 50},
                                         TextCase{"no_meiryo", {}, FACE_MS_PGOTHIC, 13, 52}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MessageBox, WithoutMeiryoItsFaceIsMsPGothic) {
  ui_test::InstallFonts(std::vector<std::wstring>{L"Noto Sans CJK JP"});
  CZvMessageBoxDlg box(nullptr);
  EXPECT_EQ(std::wstring(box.m_pszFace), L"MS PGothic");
}

}  // namespace
