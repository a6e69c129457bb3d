// The program's resources: exact string texts, the skin bitmaps pixel by pixel, icon, templates.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ui.h"
#include "res/resource_ids.h"
#include "res/resources.h"

namespace {

using namespace platform::ui;

class Resources : public testing::Test {
 protected:
  void SetUp() override { SetResourceModule(&res::Module()); }
  void TearDown() override { SetResourceModule(nullptr); }
};

TEST_F(Resources, TheStringTableHoldsEveryTextInJapanese) {
  EXPECT_EQ(res::Module().language, 1041);
  for (UINT id = 171; id <= 192; ++id) EXPECT_TRUE(HasString(id)) << id;
  EXPECT_EQ(LoadString(172), L"ペモ・コルヴァンをダウンロードしています。");
  EXPECT_EQ(LoadString(182), L"[エラーコード: %x] ペモ・コルヴァン のダウンロードに失敗しました。");
  EXPECT_EQ(LoadString(185), L"OK");
  EXPECT_EQ(LoadString(186), L"キャンセル");
  EXPECT_EQ(LoadString(187), L"はい");
  EXPECT_EQ(LoadString(188), L"いいえ");
  EXPECT_EQ(LoadString(176), L"サーバーアドレス：");
  EXPECT_EQ(LoadString(181), L"Proxy サーバの認証情報に誤りがあります。");
  EXPECT_EQ(LoadString(999), L"");
}

TEST_F(Resources, NoticeTextsKeepBackslashNAndTheConfirmationAnActualLineFeed) {
  std::wstring xp = LoadString(IDS_NOTICE_XP);
  EXPECT_NE(xp.find(L"XPで\\nご利用"), std::wstring::npos);
  EXPECT_EQ(xp.find(L'\n'), std::wstring::npos);
  std::wstring confirm = LoadString(IDS_PROXY_CONFIRM_CANCEL);
  EXPECT_EQ(confirm, L"Proxy サーバの設定をしなければ ペモ・コルヴァン は正常に動作しません。\nProxy サーバ設定を行いますか？");
}

constexpr COLORREF kBlue = RGB(0, 91, 144);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kHoverFace = RGB(243, 251, 255);
constexpr COLORREF kHoverEdge = RGB(5, 136, 213);
constexpr COLORREF kDownFace = RGB(234, 248, 255);

// The colour of a 5 x 35 button piece at (x, y), as the skin describes each piece.
struct PieceCase {
  UINT id;
  COLORREF (*colour)(int x, int y);
};

COLORREF Edge(int y, int x, bool left, bool right, COLORREF face, COLORREF edge) {
  if (y == 0 || y == 34 || (left && x == 0) || (right && x == 4)) return edge;
  return face;
}

COLORREF Pressed(int x, int y, bool left, bool right) {
  if (y == 0 || y == 34 || (left && x == 0) || (right && x == 4)) return kWhite;
  if (y == 1 || y == 33 || (left && x == 1) || (right && x == 3)) return kBlue;
  return kDownFace;
}

const PieceCase kPieces[] = {
    {146, [](int, int) { return kBlue; }},
    {147, [](int, int) { return RGB(20, 113, 167); }},
    {148, [](int, int y) { return (y == 0 || y == 34) ? kWhite : RGB(9, 65, 98); }},
    {154, [](int x, int y) { return Edge(y, x, true, false, kWhite, kBlue); }},
    {155, [](int x, int y) { return Edge(y, x, false, false, kWhite, kBlue); }},
    {156, [](int x, int y) { return Edge(y, x, false, true, kWhite, kBlue); }},
    {153, [](int x, int y) { return Edge(y, x, true, false, kHoverFace, kHoverEdge); }},
    {157, [](int x, int y) { return Edge(y, x, false, false, kHoverFace, kHoverEdge); }},
    {158, [](int x, int y) { return Edge(y, x, false, true, kHoverFace, kHoverEdge); }},
    {152, [](int x, int y) { return Pressed(x, y, true, false); }},
    {159, [](int x, int y) { return Pressed(x, y, false, false); }},
    {160, [](int x, int y) { return Pressed(x, y, false, true); }},
};

class ButtonPieces : public Resources, public testing::WithParamInterface<PieceCase> {};

TEST_P(ButtonPieces, MatchTheSkinPixelByPixel) {
  Bitmap piece = Bitmap::Load(GetParam().id);
  ASSERT_FALSE(piece.IsNull());
  ASSERT_EQ(piece.Width(), 5);
  ASSERT_EQ(piece.Height(), 35);
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(piece.GetPixel(x, y), GetParam().colour(x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Skin, ButtonPieces, testing::ValuesIn(kPieces),
                         [](const auto& p) { return "bitmap_" + std::to_string(p.param.id); });

TEST_F(Resources, TheMessageBoxBackgroundFollowsTheSkin) {
  Bitmap bg = Bitmap::Load(IDB_MESSAGE_BACKGROUND);
  ASSERT_EQ(bg.Width(), 320);
  ASSERT_EQ(bg.Height(), 180);
  EXPECT_EQ(bg.GetPixel(160, 0), kBlue);
  EXPECT_EQ(bg.GetPixel(160, 31), kBlue);
  EXPECT_EQ(bg.GetPixel(160, 32), kWhite);
  EXPECT_EQ(bg.GetPixel(160, 33), RGB(232, 232, 232));
  EXPECT_EQ(bg.GetPixel(160, 40), RGB(254, 254, 254));
  EXPECT_EQ(bg.GetPixel(160, 41), kWhite);
  EXPECT_EQ(bg.GetPixel(3, 100), kWhite);
  EXPECT_EQ(bg.GetPixel(316, 100), kWhite);
  EXPECT_EQ(bg.GetPixel(3, 126), RGB(125, 175, 181));
  EXPECT_EQ(bg.GetPixel(316, 126), RGB(125, 175, 181));
  EXPECT_EQ(bg.GetPixel(160, 176), kWhite);
  EXPECT_EQ(bg.GetPixel(160, 177), kBlue);
  EXPECT_EQ(bg.GetPixel(160, 179), kBlue);
  EXPECT_EQ(bg.GetPixel(2, 100), kBlue);
  EXPECT_EQ(bg.GetPixel(317, 100), kBlue);
  EXPECT_EQ(bg.GetPixel(318, 100), kBlue);
  EXPECT_EQ(bg.GetPixel(319, 100), RGB(8, 8, 8));
}

TEST_F(Resources, TheWindowBackgroundsAndTheLogoHaveTheirSizesAndBand) {
  struct Size {
    UINT id;
    int w, h;
  };
  for (Size s : {Size{IDB_PROXY_BACKGROUND, 450, 308}, Size{IDB_MAIN_BACKGROUND, 500, 175}}) {
    Bitmap bg = Bitmap::Load(s.id);
    ASSERT_EQ(bg.Width(), s.w) << s.id;
    ASSERT_EQ(bg.Height(), s.h) << s.id;
    EXPECT_EQ(bg.GetPixel(s.w / 2, 31), kBlue) << s.id;
    EXPECT_EQ(bg.GetPixel(s.w / 2, 60), kWhite) << s.id;
  }
  Bitmap logo = Bitmap::Load(IDB_LOGO);
  ASSERT_EQ(logo.Width(), 99);
  ASSERT_EQ(logo.Height(), 12);
  int white = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 99; ++x) {
      COLORREF c = logo.GetPixel(x, y);
      ASSERT_TRUE(c == kBlue || c == kWhite) << x << "," << y;
      white += c == kWhite;
    }
  }
  EXPECT_GT(white, 100);  // the name is written
}

TEST_F(Resources, TheIconAndTheTemplatesAreThere) {
  EXPECT_FALSE(Icon::Load(IDR_MAINFRAME).IsNull());
  const DialogTemplate* main = FindDialogTemplate(IDD_DOWNLOADER_DIALOG);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->style, WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(main->exStyle, WS_EX_APPWINDOW);
  ASSERT_EQ(main->controls.size(), 1u);
  EXPECT_EQ(main->controls[0].id, IDC_PROGRESS);
  EXPECT_EQ(std::wstring(main->controls[0].className), L"msctls_progress32");
  const DialogTemplate* box = FindDialogTemplate(IDD_MESSAGE_BOX);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->style, 0x80080048u);
  ASSERT_NE(FindDialogTemplate(IDD_PROXY_SETTING), nullptr);
  EXPECT_EQ(FindDialogTemplate(IDD_PROXY_SETTING)->cx, 460);
}

}  // namespace
