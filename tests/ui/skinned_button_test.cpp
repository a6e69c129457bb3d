// The skinned push button: its looks per state, read from the rendered pixels.
#include <gtest/gtest.h>

#include "downloader/ButtonEx.h"
#include "downloader/InterfaceFont.h"
#include "res/resource_ids.h"
#include "res/resources.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;
using ui_test::HostWindow;
using ui_test::PixelAt;

constexpr COLORREF kRest = RGB(0, 91, 144);
constexpr COLORREF kHover = RGB(20, 113, 167);
constexpr COLORREF kPressed = RGB(9, 65, 98);

class SkinnedButton : public testing::Test {
 protected:
  void SetUp() override {
    SetResourceModule(&res::Module());
    button.Init(L"Meiryo", 0xFFFFFF, L"", RECT{20, 20, 125, 50}, &host, 2);
    button.LoadFilledSkin();
    widget = test::WidgetOf(button);
    ASSERT_NE(widget, nullptr);
  }
  void TearDown() override { SetResourceModule(nullptr); }
  COLORREF Face() { return PixelAt(test::Render(button), 50, 15); }

  HostWindow host;
  CButtonEx button;
  QWidget* widget = nullptr;
};

TEST_F(SkinnedButton, HoverPressAndLeaveChangeItsColour) {
  EXPECT_EQ(Face(), kRest);
  QTest::mouseMove(widget, QPoint(50, 15));
  ASSERT_TRUE(ui_test::WaitFor([&] { return button.m_nState == CButtonEx::STATE_HOVER; }));
  EXPECT_EQ(Face(), kHover);
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(50, 15));
  EXPECT_EQ(button.m_nState, CButtonEx::STATE_PRESSED);
  QImage pressed = test::Render(button);
  EXPECT_EQ(PixelAt(pressed, 50, 15), kPressed);
  EXPECT_EQ(PixelAt(pressed, 1, 0), RGB(255, 255, 255));  // 148's white top row
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(50, 15));
  EXPECT_EQ(button.m_nState, CButtonEx::STATE_NORMAL);
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(LOWORD(host.commands[0].first), 2);
  ui_test::Leave(widget);
  ASSERT_TRUE(ui_test::WaitFor([&] { return !button.m_bTracking; }));
  EXPECT_EQ(Face(), kRest);
}

TEST_F(SkinnedButton, AButtonOf105By30ShowsTheTopThirtyRowsOfItsPieces) {
  RECT client;
  button.GetClientRect(&client);
  EXPECT_EQ(client, (RECT{0, 0, 105, 30}));
  button.LoadOutlinedSkin();
  QImage image = test::Render(button);
  EXPECT_EQ(PixelAt(image, 50, 0), kRest);  // the top edge
  EXPECT_EQ(PixelAt(image, 50, 29), RGB(255, 255, 255));  // row 34, the bottom edge, is cut off
}

TEST_F(SkinnedButton, PiecesOfANarrowButtonSitAtTheirColumns) {
  CButtonEx narrow;
  narrow.Init(L"", 0, L"", RECT{10, 100, 79, 135}, &host, 9);
  narrow.ModifyStyle(0, BS_OWNERDRAW);
  // Distinct pieces: a red left piece, a green tile with a dark first column, a blue cap.
  auto solid = [](int w, COLORREF c, COLORREF first) {
    Bitmap b = Bitmap::Create(w, 35);
    MemoryDC dc;
    dc.SelectBitmap(&b);
    dc.FillSolidRect(RECT{0, 0, w, 35}, c);
    dc.FillSolidRect(RECT{0, 0, 1, 35}, first);
    dc.SelectBitmap(nullptr);
    return b;
  };
  narrow.m_bmpLeft[0] = solid(5, RGB(255, 0, 0), RGB(255, 0, 0));
  narrow.m_bmpMiddle[0] = solid(5, RGB(0, 255, 0), RGB(0, 100, 0));
  narrow.m_bmpRight[0] = solid(5, RGB(0, 0, 255), RGB(0, 0, 255));
  QImage image = test::Render(narrow);
  ASSERT_EQ(image.width(), 69);
  EXPECT_EQ(PixelAt(image, 0, 5), RGB(255, 0, 0));
  EXPECT_EQ(PixelAt(image, 4, 5), RGB(255, 0, 0));
  for (int x = 5; x <= 60; x += 5) EXPECT_EQ(PixelAt(image, x, 5), RGB(0, 100, 0)) << "tile at " << x;
  EXPECT_EQ(PixelAt(image, 64, 5), RGB(0, 255, 0));  // the last tile covers the cap's first column
  EXPECT_EQ(PixelAt(image, 65, 5), RGB(0, 0, 255));
  EXPECT_EQ(PixelAt(image, 68, 5), RGB(0, 0, 255));
}

TEST_F(SkinnedButton, TheFocusedButtonShowsItsNormalSkinWithADottedFrame) {
  button.SetFocus();
  ASSERT_TRUE(button.GetItemState() & ODS_FOCUS);
  QImage image = test::Render(button);
  EXPECT_EQ(PixelAt(image, 2, 2), RGB(255, 164, 111));  // the skin blue, inverted
  EXPECT_EQ(PixelAt(image, 3, 2), kRest);
  EXPECT_EQ(PixelAt(image, 1, 1), kRest);
  EXPECT_EQ(PixelAt(image, 50, 15), kRest);
}

TEST_F(SkinnedButton, ADisabledStateSwallowsPresses) {
  button.m_nState = CButtonEx::STATE_DISABLED;
  QTest::mouseMove(widget, QPoint(50, 15));
  EXPECT_EQ(button.m_nState, CButtonEx::STATE_DISABLED);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(50, 15));
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(button.m_nState, CButtonEx::STATE_NORMAL);  // a release always resets the state
}

// The caption's painted columns, found as pixels that differ from the button's face.
std::pair<int, int> CaptionColumns(const QImage& image) {
  int first = image.width(), last = -1;
  for (int y = 4; y < image.height() - 4; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (PixelAt(image, x, y) != kRest) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

TEST_F(SkinnedButton, TheAlignmentPlacesTheCaption) {
  button.SetWindowText(L"III");
  button.m_pszAlign = L"LeFt";
  auto [leftFirst, leftLast] = CaptionColumns(test::Render(button));
  EXPECT_GE(leftFirst, 10);
  EXPECT_LE(leftFirst, 13);
  button.m_pszAlign = L"RIGHT";
  auto [rightFirst, rightLast] = CaptionColumns(test::Render(button));
  EXPECT_LE(rightLast, 105 - 20);
  EXPECT_GE(rightLast, 105 - 24);
  button.m_pszAlign = L"middle";
  auto [midFirst, midLast] = CaptionColumns(test::Render(button));
  EXPECT_NEAR(midFirst, 105 - 1 - midLast, 2);
  (void)leftLast;
  (void)rightFirst;
}

}  // namespace
