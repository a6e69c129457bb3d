// The drawing context: the pixels each primitive touches, read back from an off-screen picture.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui.h"

namespace {

using namespace platform::ui;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

struct Canvas {
  Bitmap bitmap = Bitmap::Create(20, 20);
  MemoryDC dc;
  Canvas() {
    dc.SelectBitmap(&bitmap);
    dc.FillSolidRect(RECT{0, 0, 20, 20}, kWhite);
  }
  COLORREF At(int x, int y) const { return dc.GetPixel(x, y); }
};

TEST(Drawing, LineToLeavesOutItsEndPoint) {
  Canvas c;
  Pen red(PS_SOLID, 1, kRed);
  c.dc.SelectPen(&red);
  c.dc.MoveTo(2, 5);
  c.dc.LineTo(8, 5);
  EXPECT_EQ(c.At(2, 5), kRed);
  EXPECT_EQ(c.At(7, 5), kRed);
  EXPECT_EQ(c.At(8, 5), kWhite);
  c.dc.LineTo(8, 9);  // from the end point on
  EXPECT_EQ(c.At(8, 5), kRed);
  EXPECT_EQ(c.At(8, 8), kRed);
  EXPECT_EQ(c.At(8, 9), kWhite);
}

TEST(Drawing, RectangleOutlinesTheColumnsLeftToRightMinusOne) {
  Canvas c;
  Pen red(PS_SOLID, 1, kRed);
  c.dc.SelectPen(&red);
  c.dc.SelectBrush(&Brush::Hollow());
  c.dc.FillSolidRect(RECT{0, 0, 20, 20}, RGB(0, 0, 255));
  c.dc.Rectangle(2, 3, 10, 12);
  EXPECT_EQ(c.At(2, 3), kRed);
  EXPECT_EQ(c.At(9, 11), kRed);
  EXPECT_EQ(c.At(10, 11), RGB(0, 0, 255));
  EXPECT_EQ(c.At(5, 6), RGB(0, 0, 255));  // hollow: the inside stays
}

TEST(Drawing, TheFocusRectangleInvertsEveryOtherPixelOfItsEdge) {
  Canvas c;
  c.dc.DrawFocusRect(RECT{2, 2, 12, 10});
  EXPECT_EQ(c.At(2, 2), RGB(0, 0, 0));
  EXPECT_EQ(c.At(3, 2), kWhite);
  EXPECT_EQ(c.At(4, 2), RGB(0, 0, 0));
  EXPECT_EQ(c.At(5, 5), kWhite);  // inside untouched
  c.dc.DrawFocusRect(RECT{2, 2, 12, 10});
  EXPECT_EQ(c.At(2, 2), kWhite);  // drawn twice, it is gone
}

TEST(Drawing, BitBltCopiesOnlyWhatLiesOnTheSource) {
  Canvas target;
  Bitmap piece = Bitmap::Create(5, 4);
  MemoryDC source;
  source.SelectBitmap(&piece);
  source.FillSolidRect(RECT{0, 0, 5, 4}, kRed);
  target.dc.BitBlt(3, 3, 12, 12, source, 0, 0);
  EXPECT_EQ(target.At(3, 3), kRed);
  EXPECT_EQ(target.At(7, 6), kRed);
  EXPECT_EQ(target.At(8, 6), kWhite);
  EXPECT_EQ(target.At(7, 7), kWhite);
}

TEST(Drawing, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {{12, 72, 96, 9}, {13, 72, 96, 10}, {10, 72, 96, 8}, {14, 72, 96, 11},
                        {96, 90, 720, 12}, {-5, 1, 2, -3}, {5, 1, 2, 3}, {1, 1, 0, -1}};
  for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.expected) << k.a << "*" << k.b << "/" << k.c;
}

TEST(Drawing, PointFontsTakeTheirHeightFromTheScreenResolution) {
  ASSERT_EQ(ScreenLogPixelsY(), 96);
  Font nine = Font::CreatePointFont(90, L"Meiryo");
  EXPECT_EQ(nine.GetLogFont().lfHeight, -12);
  EXPECT_EQ(nine.GetLogFont().lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(nine.GetLogFont().lfFaceName, L"Meiryo");
  EXPECT_EQ(Font::CreatePointFont(100, L"x").GetLogFont().lfHeight, -13);
}

TEST(Drawing, WrappedTextBreaksAtLineFeeds) {
  Bitmap picture = Bitmap::Create(200, 80);
  MemoryDC dc;
  dc.SelectBitmap(&picture);
  dc.FillSolidRect(RECT{0, 0, 200, 80}, kWhite);
  dc.SetBkMode(TRANSPARENT);
  int one = dc.DrawText(L"line", RECT{0, 0, 200, 80}, DT_WORDBREAK);
  int two = dc.DrawText(L"line\nline", RECT{0, 0, 200, 80}, DT_WORDBREAK);
  EXPECT_GT(one, 0);
  EXPECT_GE(two, 2 * one - 1);
}

// "&" underlines the character after it and "&&" stands for "&", in wrapped text as on one line.
TEST(Drawing, PrefixesMarkTheCharacterAfterThem) {
  auto draw = [](std::wstring_view text, UINT format) {
    Bitmap picture = Bitmap::Create(120, 40);
    MemoryDC dc;
    dc.SelectBitmap(&picture);
    dc.FillSolidRect(RECT{0, 0, 120, 40}, kWhite);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text, RECT{0, 0, 120, 40}, format);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x) pixels.push_back(dc.GetPixel(x, y));
    return pixels;
  };
  EXPECT_EQ(draw(L"a&&b", DT_WORDBREAK), draw(L"a&b", DT_WORDBREAK | DT_NOPREFIX));
  EXPECT_EQ(draw(L"&ab", DT_WORDBREAK), draw(L"&ab", DT_SINGLELINE));
  EXPECT_NE(draw(L"&ab", DT_WORDBREAK), draw(L"ab", DT_WORDBREAK));
  EXPECT_NE(draw(L"&ab", DT_WORDBREAK | DT_NOPREFIX), draw(L"ab", DT_WORDBREAK));  // "&" shown
}

}  // namespace
