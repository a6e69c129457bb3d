// The link of the end-of-support notice and the static button.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "downloader/HyperLink.h"
#include "downloader/InterfaceFont.h"
#include "downloader/StaticButton.h"
#include "downloader/ZvBaseDlg.h"
#include "res/resources.h"
#include "skin_test.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;
using ui_test::HostWindow;
using ui_test::PixelAt;

bool HasColour(const QImage& image, COLORREF colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (PixelAt(image, x, y) == colour) return true;
  return false;
}

class Link : public testing::Test {
 protected:
  void SetUp() override {
    SetResourceModule(&res::Module());
    link.CreateLink(GetUIFontFace(), &host, RECT{25, 140, 90, 155});
    link.SetWindowText(L"詳細はこちら");
    widget = test::WidgetOf(link);
  }
  void TearDown() override { SetResourceModule(nullptr); }
  HostWindow host;
  CHyperLink link;
  QWidget* widget = nullptr;
};

TEST_F(Link, IsAnOwnerDrawnButtonWithItsOwnId) {
  EXPECT_EQ(link.GetDlgCtrlID(), 1792);
  EXPECT_EQ(link.GetStyle(), 0x5003000Bu);
  EXPECT_EQ(std::wstring(link.m_pszAlign), L"left");
  EXPECT_EQ(link.m_nTextSize, 12);
}

TEST_F(Link, DisabledItIsGreyIgnoresTheMouseAndKeepsTheArrow) {
  link.m_nState = 2;
  link.EnableWindow(FALSE);
  QImage image = test::Render(link);
  EXPECT_TRUE(HasColour(image, RGB(128, 128, 128)));  // the underline, in grey
  EXPECT_FALSE(HasColour(image, RGB(25, 125, 185)));
  link.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(link.GetCursor(), CursorShape::Arrow);
  link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(host.commands.empty());
}

TEST_F(Link, EnabledItShowsTheHandAndClicks) {
  EXPECT_TRUE(HasColour(test::Render(link), RGB(25, 125, 185)));
  QTest::mouseMove(widget, QPoint(5, 5));
  ASSERT_TRUE(ui_test::WaitFor([&] { return link.m_nState == 1; }));
  EXPECT_EQ(link.GetCursor(), CursorShape::Hand);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].first, MAKEWPARAM(1792, BN_CLICKED));
  ui_test::Leave(widget);
  ASSERT_TRUE(ui_test::WaitFor([&] { return !link.m_bTracking; }));
  EXPECT_EQ(link.GetCursor(), CursorShape::Arrow);
  EXPECT_EQ(link.m_nState, 0);
}

TEST_F(Link, FocusDrawsADottedBlackFrameAroundTheWholeLink) {
  link.SetFocus();
  QImage image = test::Render(link);
  EXPECT_EQ(PixelAt(image, 0, 0), RGB(0, 0, 0));
  EXPECT_NE(PixelAt(image, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(PixelAt(image, 64, 14), RGB(0, 0, 0));
}

// The link's text colour for each draw request, with four colours told apart.
constexpr COLORREF kNormal = RGB(200, 0, 0);
constexpr COLORREF kHover = RGB(0, 160, 0);
constexpr COLORREF kFocus = RGB(0, 0, 200);
constexpr COLORREF kSelected = RGB(160, 0, 160);
constexpr COLORREF kGrey = RGB(128, 128, 128);

struct LinkCase {
  const char* name;
  UINT action;
  UINT state;
  int linkState;  // m_nState
  COLORREF text;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkItem : public Link, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkItem, DrawsItsTextInTheColourOfItsActionAndState) {
  const LinkCase& c = GetParam();
  link.m_crNormal = kNormal;
  link.m_crHover = kHover;
  link.m_crFocus = kFocus;
  link.m_crSelected = kSelected;
  link.m_nState = c.linkState;
  Bitmap canvas = Bitmap::Create(65, 15);
  MemoryDC dc;
  dc.SelectBitmap(&canvas);
  DRAWITEMSTRUCT item;
  item.CtlType = ODT_BUTTON;
  item.itemAction = c.action;
  item.itemState = c.state;
  item.hDC = &dc;
  item.rcItem = RECT{0, 0, 65, 15};
  link.DrawItem(&item);
  dc.SelectBitmap(nullptr);
  std::set<COLORREF> colours;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 65; ++x) colours.insert(canvas.GetPixel(x, y));
  for (COLORREF candidate : {kNormal, kHover, kFocus, kSelected, kGrey}) {
    EXPECT_EQ(colours.count(candidate), candidate == c.text ? 1u : 0u) << std::hex << candidate;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Draws, LinkItem,
    testing::Values(LinkCase{"whole_at_rest", ODA_DRAWENTIRE, 0, 0, kNormal},
                    LinkCase{"whole_under_the_mouse", ODA_DRAWENTIRE, 0, 1, kHover},
                    LinkCase{"whole_focused", ODA_DRAWENTIRE, ODS_FOCUS, 0, kFocus},
                    LinkCase{"whole_focused_under_the_mouse", ODA_DRAWENTIRE, ODS_FOCUS, 1, kHover},
                    LinkCase{"whole_pressed", ODA_DRAWENTIRE, ODS_SELECTED | ODS_FOCUS, 4, kSelected},
                    LinkCase{"whole_disabled", ODA_DRAWENTIRE, ODS_DISABLED, 2, kGrey},
                    LinkCase{"focus_gained", ODA_FOCUS, ODS_FOCUS, 0, kFocus},
                    // The kill-focus handler repaints the whole link right after this one.
                    LinkCase{"focus_lost", ODA_FOCUS, 0, 0, kFocus},
                    LinkCase{"select_pressed", ODA_SELECT, ODS_SELECTED | ODS_FOCUS, 4, kSelected},
                    LinkCase{"select_pressed_as_default", ODA_SELECT, ODS_SELECTED | ODS_DEFAULT, 4, kSelected},
                    LinkCase{"select_pressed_alone", ODA_SELECT, ODS_SELECTED, 4, kHover},
                    LinkCase{"select_released", ODA_SELECT, ODS_FOCUS, 0, kFocus}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StaticButton, PostsPressAndReleaseToItsParent) {
  HostWindow host;
  CStaticButton button;
  ASSERT_TRUE(button.CreateChild(L"", WS_VISIBLE, RECT{0, 0, 40, 20}, &host, 77));
  QTest::mouseClick(test::WidgetOf(button), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(ui_test::WaitFor([&] { return host.commands.size() == 2; }));
  EXPECT_EQ(host.commands[0].first, MAKEWPARAM(77, 0x201));
  EXPECT_EQ(host.commands[1].first, MAKEWPARAM(77, 0x202));
  EXPECT_EQ(host.commands[0].second, reinterpret_cast<LPARAM>(button.GetSafeHwnd()));
}

// DrawTextWithFont places its text relative to the rectangle or point it is given.
class TextProbe : public CZvBaseDlg {
 public:
  TextProbe() : CZvBaseDlg(0, nullptr) {}
};

QImage Draw(const std::function<void(DC&)>& paint) { return ui_test::Paint(200, 60, RGB(255, 255, 255), paint); }

// What `text` draws in the dialogs' text colour and an interface font of the face and size.
QImage DrawnDirectly(int pixels, LPCWSTR face, const std::function<void(DC&)>& text) {
  return Draw([&](DC& dc) {
    Font f = CreateInterfaceFont(pixels, face, dc, true, false);
    dc.SelectFont(&f);
    dc.SetTextColor(0x333333);
    dc.SetBkMode(TRANSPARENT);
    text(dc);
    dc.SelectFont(nullptr);
  });
}

TEST(TextDrawing, WrappedTextStartsTwoPixelsLeftAndSingleLinesOne) {
  ui_test::InstallFonts(std::vector<std::wstring>{L"Meiryo"});
  TextProbe probe;
  RECT rect{30, 10, 190, 60};
  QImage viaDialog = Draw([&](DC& dc) { probe.DrawTextWithFont(L"Meiryo", L"Wrap 折り返し", &dc, 0, 0, 12, &rect); });
  QImage direct = DrawnDirectly(12, L"Meiryo", [](DC& dc) {
    dc.DrawText(L"Wrap 折り返し", RECT{28, 10, 190, 60}, DT_WORDBREAK);
  });
  EXPECT_EQ(viaDialog, direct);
  QImage line = Draw([&](DC& dc) { probe.DrawTextWithFont(L"Meiryo", L"0%", &dc, 40, 20, 12, nullptr); });
  QImage lineDirect = DrawnDirectly(12, L"Meiryo", [](DC& dc) { dc.TextOut(39, 20, L"0%"); });
  EXPECT_EQ(line, lineDirect);
  // Without Meiryo the text is drawn in MS PGothic one size larger.
  ui_test::InstallFonts(std::vector<std::wstring>{});
  QImage fallback = Draw([&](DC& dc) { probe.DrawTextWithFont(L"Meiryo", L"0%", &dc, 40, 20, 12, nullptr); });
  QImage larger = DrawnDirectly(13, L"MS PGothic", [](DC& dc) { dc.TextOut(39, 20, L"0%"); });
  EXPECT_EQ(fallback, larger);
  ui_test::InstallFonts(std::nullopt);
}

}  // namespace
