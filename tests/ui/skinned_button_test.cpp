// The skinned push button: its looks per state, read from the rendered pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The looks of both skins on a rendered 69 x 35 button (the message box's size), as the mouse
// moves over it, presses it and leaves it.
struct Probe {
  int x, y;
  COLORREF colour;
};

struct SkinCase {
  const char* name;
  void (CButtonEx::*load)();
  std::vector<Probe> rest, hover, pressed;
};

void PrintTo(const SkinCase& c, std::ostream* os) { *os << c.name; }

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLightBlue = RGB(5, 136, 213);
constexpr COLORREF kHoverBody = RGB(243, 251, 255);
constexpr COLORREF kPressedBody = RGB(234, 248, 255);

class SkinLooks : public testing::TestWithParam<SkinCase> {
 protected:
  void SetUp() override {
    SetResourceModule(&res::Module());
    button.Init(L"Meiryo", 0x905B00, L"", RECT{20, 60, 89, 95}, &host, 7);
    (button.*GetParam().load)();
    widget = test::WidgetOf(button);
  }
  void TearDown() override { SetResourceModule(nullptr); }
  void ExpectLook(const std::vector<Probe>& probes, const char* look) {
    QImage image = test::Render(button);
    for (const Probe& p : probes) EXPECT_EQ(PixelAt(image, p.x, p.y), p.colour) << look << " at " << p.x << "," << p.y;
  }
  HostWindow host;
  CButtonEx button;
  QWidget* widget = nullptr;
};

TEST_P(SkinLooks, FollowTheMouse) {
  ExpectLook(GetParam().rest, "rest");
  QTest::mouseMove(test::WidgetOf(host), QPoint(5, 5));  // from outside the button
  QTest::mouseMove(widget, QPoint(34, 17));
  ASSERT_TRUE(ui_test::WaitFor([&] { return button.m_nState == CButtonEx::STATE_HOVER; }));
  ExpectLook(GetParam().hover, "hover");
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(34, 17));
  ExpectLook(GetParam().pressed, "pressed");
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(34, 17));
  ExpectLook(GetParam().rest, "released");
  ui_test::Leave(widget);
  ASSERT_TRUE(ui_test::WaitFor([&] { return !button.m_bTracking; }));
  ExpectLook(GetParam().rest, "left");
}

INSTANTIATE_TEST_SUITE_P(
    Skins, SkinLooks,
    testing::Values(
        SkinCase{"filled",
                 &CButtonEx::LoadFilledSkin,
                 {{34, 17, kRest}, {0, 0, kRest}, {68, 34, kRest}},
                 {{34, 17, kHover}, {0, 0, kHover}, {68, 34, kHover}},
                 {{34, 17, kPressed}, {34, 0, kWhite}, {34, 34, kWhite}, {0, 17, kPressed}}},
        // The outlined skin of the No and Cancel buttons: a frame on the top and bottom rows and
        // the outer columns, drawn inside a white margin while pressed.
        SkinCase{"outlined",
                 &CButtonEx::LoadOutlinedSkin,
                 {{34, 17, kWhite}, {34, 0, kRest}, {34, 34, kRest}, {0, 17, kRest}, {68, 17, kRest}, {1, 17, kWhite},
                  {67, 17, kWhite}},
                 {{34, 17, kHoverBody}, {34, 0, kLightBlue}, {34, 34, kLightBlue}, {0, 17, kLightBlue},
                  {68, 17, kLightBlue}, {1, 17, kHoverBody}, {67, 17, kHoverBody}},
                 {{34, 17, kPressedBody}, {34, 0, kWhite}, {34, 1, kRest}, {34, 33, kRest}, {34, 34, kWhite},
                  {0, 17, kWhite}, {1, 17, kRest}, {2, 17, kPressedBody}, {66, 17, kPressedBody}, {67, 17, kRest},
                  {68, 17, kWhite}}}),
    [](const auto& p) { return std::string(p.param.name); });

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

constexpr COLORREF Inverted(COLORREF c) { return c ^ 0xFFFFFF; }

// What DrawItem paints for one draw request, into a picture of the button's size.
Bitmap DrawOnce(CButtonEx& button, UINT action, UINT state) {
  Bitmap canvas = Bitmap::Create(105, 30);
  MemoryDC dc;
  dc.SelectBitmap(&canvas);
  DRAWITEMSTRUCT item;
  item.CtlType = ODT_BUTTON;
  item.itemAction = action;
  item.itemState = state;
  item.hDC = &dc;
  item.rcItem = RECT{0, 0, 105, 30};
  button.DrawItem(&item);
  dc.SelectBitmap(nullptr);
  return canvas;
}

struct ItemCase {
  const char* name;
  UINT action;
  UINT state;
  int mouseState;  // m_nState
  COLORREF face;
  bool focusFrame;
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class SkinnedButtonItem : public SkinnedButton, public testing::WithParamInterface<ItemCase> {};

// The filled skin has no focus and no disabled set: those draws fall back to the normal set.
TEST_P(SkinnedButtonItem, PaintsTheLookOfItsActionAndState) {
  const ItemCase& c = GetParam();
  button.m_nState = c.mouseState;
  Bitmap picture = DrawOnce(button, c.action, c.state);
  EXPECT_EQ(picture.GetPixel(50, 15), c.face);
  EXPECT_EQ(picture.GetPixel(2, 2), c.focusFrame ? Inverted(c.face) : c.face);
  EXPECT_EQ(picture.GetPixel(3, 2), c.face);
}

constexpr int kAtRest = CButtonEx::STATE_NORMAL;
constexpr int kUnder = CButtonEx::STATE_HOVER;
constexpr int kDown = CButtonEx::STATE_PRESSED;

INSTANTIATE_TEST_SUITE_P(
    Draws, SkinnedButtonItem,
    testing::Values(ItemCase{"whole_at_rest", ODA_DRAWENTIRE, 0, kAtRest, kRest, false},
                    ItemCase{"whole_under_the_mouse", ODA_DRAWENTIRE, 0, kUnder, kHover, false},
                    ItemCase{"whole_pressed", ODA_DRAWENTIRE, ODS_SELECTED | ODS_FOCUS, kDown, kPressed, true},
                    ItemCase{"whole_disabled", ODA_DRAWENTIRE, ODS_DISABLED, kAtRest, kRest, false},
                    ItemCase{"default_under_the_mouse", ODA_FOCUS, ODS_DEFAULT, kUnder, kHover, false},
                    ItemCase{"focus_gained", ODA_FOCUS, ODS_FOCUS, kAtRest, kRest, true},
                    ItemCase{"focus_gained_under_the_mouse", ODA_FOCUS, ODS_FOCUS, kUnder, kHover, true},
                    ItemCase{"focus_lost", ODA_FOCUS, 0, kAtRest, kRest, false},
                    ItemCase{"select_pressed", ODA_SELECT, ODS_SELECTED | ODS_FOCUS, kAtRest, kPressed, true},
                    ItemCase{"select_released", ODA_SELECT, ODS_FOCUS, kAtRest, kRest, true},
                    ItemCase{"select_released_under_the_mouse", ODA_SELECT, ODS_FOCUS, kUnder, kHover, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SkinnedButton, WithoutAPressedSetThePressedLookIsTheHoverSet) {
  button.m_bmpLeft[CButtonEx::SKIN_PRESSED].Reset();
  EXPECT_EQ(DrawOnce(button, ODA_SELECT, ODS_SELECTED).GetPixel(50, 15), kHover);
}

bool SamePictures(const Bitmap& a, const Bitmap& b) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

TEST_F(SkinnedButton, DisabledTheCaptionTurnsGrey) {
  button.SetWindowText(L"OK");
  Bitmap disabled = DrawOnce(button, ODA_DRAWENTIRE, ODS_DISABLED);
  button.m_crText = 0x808080;
  Bitmap grey = DrawOnce(button, ODA_DRAWENTIRE, 0);
  button.m_crText = 0xFFFFFF;
  Bitmap white = DrawOnce(button, ODA_DRAWENTIRE, 0);
  EXPECT_TRUE(SamePictures(disabled, grey));
  EXPECT_FALSE(SamePictures(disabled, white));
}

// The space key on the focused button: pressed while held, back at rest (with the focus frame)
// once released, as the window paints itself.
TEST_F(SkinnedButton, TheSpaceKeyPressesAndReleasesTheRenderedButton) {
  button.SetFocus();
  button.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
  QImage held = test::Render(button);
  EXPECT_EQ(PixelAt(held, 50, 15), kPressed);
  EXPECT_EQ(PixelAt(held, 2, 2), Inverted(kPressed));
  button.SendMessage(WM_KEYUP, VK_SPACE, 0);
  QImage released = test::Render(button);
  EXPECT_EQ(PixelAt(released, 50, 15), kRest);
  EXPECT_EQ(PixelAt(released, 2, 2), Inverted(kRest));
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].first, MAKEWPARAM(2, BN_CLICKED));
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
